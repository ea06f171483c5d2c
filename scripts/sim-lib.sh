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
sim_count=0
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    # Not a child of the script (it went into the background): wait for it to go.
    for _ in $(seq 100); do
      kill -0 "$sim_pid" 2>/dev/null || break
      sleep 0.05
    done
    sim_pid=
  fi
}
trap 'stop_sim; rm -rf "$work"' EXIT

# start_sim OPTION...: starts txlsim with --daemon, which returns once the
# module serves; sets sim_pid and `where`, its link (the --link given, else a
# symlink in the scratch folder).  A module that cannot start stops the
# script with txlsim's reason.
start_sim() {
  local args=("$@") i link=
  for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    [ "${args[i]}" = --link ] && link=${args[i + 1]}
  done
  if [ -z "$link" ]; then
    sim_count=$((sim_count + 1))
    link=$work/sim$sim_count.pty
    args+=(--link "$link")
  fi
  if ! sim_pid=$("$bin/txlsim" "${args[@]}" --daemon 2>"$work/sim.err" </dev/null); then
    sim_pid=
    echo "$script: txlsim did not start:" >&2
    cat "$work/sim.err" >&2
    exit 1
  fi
  where=$link
}
