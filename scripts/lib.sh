# Shared by scripts/run and scripts/test: each step says in one line what it is
# about to do, shows the build's progress on one line, prints the whole output
# of a step that fails and stops the script with its exit code. A step with
# nothing to do prints nothing.

# Runs a command quietly; when it fails, shows what it printed and exits.
# Usage: quietly LABEL COMMAND...
quietly() {
  local label=$1
  shift
  local log
  log=$(mktemp)
  local code=0
  "$@" >"$log" 2>&1 || code=$?
  if [ "$code" -ne 0 ]; then
    echo "$label failed:" >&2
    cat "$log" >&2
    rm -f "$log"
    exit "$code"
  fi
  rm -f "$log"
}

# Configures the build directory $1 with the further cmake flags that follow;
# says so when the directory is new.
configure() {
  local dir=$1
  shift
  [ -f "$dir/CMakeCache.txt" ] || echo "configuring $dir" >&2
  quietly "configuring $dir" cmake -S . -B "$dir" -G Ninja "$@"
}

# Builds the directory $1. When there is something to build it says so and
# shows ninja's progress on one line (on a terminal); when the build fails it
# shows the whole output and exits with the build's exit code.
build() {
  local dir=$1
  local log
  log=$(mktemp)
  local code=0
  NINJA_STATUS="[%f/%t] " cmake --build "$dir" >"$log" 2>&1 &
  local pid=$!
  local announced=false
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.2
    local last
    last=$(grep -a '^\[[0-9]*/[0-9]*\] ' "$log" | grep -av 'Re-checking globbed' | tail -n 1 || true)
    [ -n "$last" ] || continue
    if ! $announced; then
      echo "building $dir" >&2
      announced=true
    fi
    if [ -t 2 ]; then
      local columns=${COLUMNS:-80}
      printf '\r\033[K%s' "${last:0:$((columns - 1))}" >&2
    fi
  done
  wait "$pid" || code=$?
  if $announced && [ -t 2 ]; then printf '\r\033[K' >&2; fi
  if [ "$code" -ne 0 ]; then
    echo "building $dir failed:" >&2
    cat "$log" >&2
    rm -f "$log"
    exit "$code"
  fi
  rm -f "$log"
}
