# Sourced by the scripts that run many programs at once (fuzz.sh, wholetests.sh).
#   pool_run <jobs> <run> <done> <item>...
# runs `<run> <item>` in the background for each item, at most <jobs> at once, and calls
# `<done> <item> <status>` in this shell as each one ends (in the order they end).
pool_run() {
  local jobs=$1 run=$2 done=$3 item
  shift 3
  local -A pool=()  # pid -> item
  pool_wait() {
    local pid status=0
    wait -n -p pid || status=$?
    local ended=${pool[$pid]}
    unset "pool[$pid]"
    "$done" "$ended" "$status"
  }
  for item in "$@"; do
    while [ ${#pool[@]} -ge "$jobs" ]; do pool_wait; done
    "$run" "$item" &
    pool[$!]=$item
  done
  while [ ${#pool[@]} -gt 0 ]; do pool_wait; done
}
