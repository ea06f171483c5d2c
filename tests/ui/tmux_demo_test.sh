#!/usr/bin/env bash
# Runs txlui_demo in a detached tmux server of its own (no terminal is
# needed on standard input), types keys with send-keys and checks the
# screen with capture-pane: menu, form fields, boxes, the file picker, raw
# keys, print screen, the small-terminal notice, repaint after a resize,
# and the terminal given back at exit and on SIGTERM.
# Usage: tmux_demo_test.sh PATH_TO_TXLUI_DEMO
set -euo pipefail

demo=$(realpath "$1")
work=$(mktemp -d)
# The server's socket in a directory of its own: a name made of $$ is shared
# with runs in other process namespaces that see the same /tmp.
sockets=$(mktemp -d)
unset TMUX
tm() { tmux -S "$sockets/server" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -rf "$work" "$sockets"
}
trap cleanup EXIT
cd "$work"
touch PUMP.TXL valve.txl NOTES.DOC
mkdir SUB

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen of $pane ----" >&2
  tm capture-pane -p -t "$pane" >&2 || true
  exit 1
}

# wait_for PATTERN: polls the pane (10 s at most) until a line matches.
wait_for() {
  local i
  for i in $(seq 1 200); do
    if tm capture-pane -p -t "$pane" | grep -qE -- "$1"; then return 0; fi
    sleep 0.05
  done
  fail "never saw: $1"
}

keys() { tm send-keys -t "$pane" "$@"; }
text() { tm send-keys -t "$pane" -l "$1"; }

# The demo runs under a shell that reports its exit and stays, so that the
# terminal state it leaves behind can be looked at.
start() {  # start NAME COLUMNS ROWS
  tm new-session -d -s "$1" -x "$2" -y "$3" \
    "env LANG=C.UTF-8 TERM=screen '$demo'; echo \"demo ended: \$?\"; sleep 600"
  pane="$1"
}

# The pid of the demo: the child of the pane's shell.
demo_pid() {
  local shell p ppid
  shell=$(tm display-message -p -t "$pane" '#{pane_pid}')
  for p in /proc/[0-9]*; do
    read -r _ _ _ ppid _ <"$p/stat" 2>/dev/null || continue
    [ "$ppid" = "$shell" ] && { basename "$p"; return 0; }
  done
  fail "no demo process"
}

# ---- The main run -------------------------------------------------------
start main 80 25
wait_for '^ +TXL TOOLKIT DEMO$'
wait_for '^Form {14}Pick {14}Boxes {14}Keys {14}Quit$'
[ "$(tm display-message -p -t main '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"

# A form with several field types.
keys f
wait_for '╔═+╗'
keys Enter
wait_for '║ Name +\.{12} +║'
text "Pump station"; keys Enter
text 42; keys Enter
text 12.345; keys Enter           # three decimals: refused
wait_for 'Unacceptable format of data'
keys F10
text 12.3; keys Enter
text tx; keys Enter
text 235959; keys Enter
keys y Enter                      # YES -> NO
text "1, 2,3"; keys Enter
wait_for '^Form: Pump station\|42\|12\.30\|TX\|23:59:59\|NO\|1,2,3 *$'

# Boxes: ERROR at rows 22 to 24 ending at column 79; CONFIRM.
keys b e
wait_for '^ {53}╔═{9}ERROR═{10}╗$'     # columns 54 to 79 for 21 characters
wait_for '^ {53}║ A demonstration error  ║$'
keys x F10
wait_for '^ErrorBox returned 1'
keys b c
wait_for 'Do you agree\?'
keys s
wait_for '^Confirm returned 1'

# The file picker over this directory.
keys p Enter
wait_for '^         File name PUMP\.\.\.\.$'
screen=$(tm capture-pane -p -t main | sed -n '14,20p')
[ "$screen" = "$(printf ' PUMP\n VALVE\n[ parent ]\n[SUB     ]\n[ root   ]\n[ home   ]\n')" ] || fail "listing: $screen"
keys Down Enter
wait_for '^Picked: valve'  # as the file system spells it
keys p Enter Down Down Down Enter  # into SUB, which has no .TXL files
wait_for '^\[ parent \]$'
wait_for '^\[ root   \]$'
keys Enter                         # back up
wait_for '^ VALVE$'
keys Escape
wait_for '^No file picked'

# Raw keys as the terminal emulator reads them.
keys k Enter
wait_for '^Raw keys: ESC ends'
keys F1
wait_for '^Raw: 00 3B'
keys C-End
wait_for '^Raw: E0 75'
keys PageDown
wait_for '^Raw: E0 51'
keys C-c                          # a character, not a signal, here
wait_for '^Raw: 03 00'
keys Escape                       # a lone ESC arrives without more keys
wait_for '^Raw keys done'

# Print screen (F1) writes the visible screen to a file.
keys F1
wait_for 'PRINT SCREEN'
wait_for 'Output file:'
text screen.txt; keys Enter
for i in $(seq 1 100); do [ -s SCREEN.TXT ] && break; sleep 0.05; done
[ -s SCREEN.TXT ] || fail "no SCREEN.TXT"
grep -q "^Form              Pick" SCREEN.TXT || fail "dump lacks the menu bar"
[ "$(tail -c 1 SCREEN.TXT | od -An -c | tr -d ' ')" = '\f' ] || fail "dump does not end with a form feed"
grep -q "ErrorBox\|Raw keys done" SCREEN.TXT || fail "dump lacks the result line"
wait_for 'Screen printed to file'
wait_for 'SCREEN.TXT'
keys Enter

# Too small, then large enough again: a notice, then a repaint.
tm resize-window -t main -x 60 -y 20
wait_for 'The terminal is 60 x 20; this program needs 80 x 24'
tm resize-window -t main -x 80 -y 25
wait_for '^Form {14}Pick {14}Boxes {14}Keys {14}Quit$'
wait_for '^ +TXL TOOLKIT DEMO$'

# Quit: the terminal is given back.
keys q
wait_for '^Demo finished\.$'
wait_for '^demo ended: 0$'
[ "$(tm display-message -p -t main '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after exit"
[ "$(tm display-message -p -t main '#{cursor_flag}')" = 1 ] || fail "cursor hidden after exit"

# ---- Started too small; ended by SIGTERM --------------------------------
start small 70 22
wait_for 'The terminal is 70 x 22; this program needs 80 x 24'
tm resize-window -t small -x 80 -y 25
wait_for '^Form {14}Pick'
keys f
wait_for '╔═+╗'
kill -TERM "$(demo_pid)"
wait_for '^demo ended: 143$'
[ "$(tm display-message -p -t small '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after SIGTERM"
[ "$(tm display-message -p -t small '#{cursor_flag}')" = 1 ] || fail "cursor hidden after SIGTERM"

echo "tmux demo test passed"
