# Sourced by the benchmark scripts: the two busy loops a "-busy2" run has beside it.
BUSY=()
# start_busy [PREFIX...]: starts the two loops, each through PREFIX (e.g. taskset -c LIST).
start_busy() {
  local i
  for i in 1 2; do "$@" bash -c 'while :; do :; done' & BUSY+=("$!"); done
}
stop_busy() {
  local pid
  for pid in "${BUSY[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  BUSY=()
}
