#!/bin/sh
# Stand-in for the text editor in txlsw's end-to-end tests: records its
# arguments (one line per run) in $FAKE_EDITOR_LOG and appends a line to the
# file it was given, as an edit would.
printf '%s\n' "$*" >> "$FAKE_EDITOR_LOG"
for last; do :; done
printf 'R[1] = 1\n' >> "$last"
