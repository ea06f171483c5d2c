#!/bin/sh
# Stand-in for the text editor in txlsw's end-to-end tests: records its
# arguments (one line per run) in $FAKE_EDITOR_LOG after appending a line to
# the file it was given, as an edit would.
for last; do :; done
printf 'R[1] = 1\n' >> "$last"
# The record last, so that a test that sees it knows the edit is done.
printf '%s\n' "$*" >> "$FAKE_EDITOR_LOG"
