# Shared by the scripts that run the virtual module (sourced, not run):
# checks that the programs are built, makes a scratch folder, and starts and
# stops one txlsim.  The caller sets `script` (its name for messages) and
# `bin` (the folder of the programs) first.

# require_programs NAME...: stops with a message unless each is built.
require_programs() {
  local p
  for p in "$@"; do
    [ -x "$bin/$p" ] || { echo "$script: $bin/$p is not built (run scripts/setup.sh first)" >&2; exit 1; }
  done
}

work=$(mktemp -d)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap 'stop_sim; rm -rf "$work"' EXIT

# start_sim OPTION...: starts txlsim; sets sim_pid and `where`, the first
# line it prints (its pseudo-terminal, or host:port).  Its output goes to
# files, never to the script's standard output.
start_sim() {
  # Emptied first: the background start may truncate it only after the
  # first look below, which would then read the last run's address.
  : >"$work/sim.out"
  "$bin/txlsim" "$@" >"$work/sim.out" 2>"$work/sim.err" </dev/null &
  sim_pid=$!
  where=
  for _ in $(seq 100); do
    where=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
    [ -n "$where" ] && return 0
    sleep 0.05
  done
  echo "$script: txlsim did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
}
