#!/usr/bin/env bash
# Idle CPU use: runs vext untouched for 10 seconds in an 80 x 25 tmux session
# and reports the processor time it used, as a share of one core (target: < 1%),
# and how often it woke up meanwhile.
#
#   bench/idle_cpu.sh [path/to/vext]
#
# Without an argument it measures build-release/vext, building it first when
# it is missing. Exits 1 when it cannot measure, 2 when the target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."

idle_seconds=10
target_percent=1

binary=${1:-build-release/vext}
if [ ! -x "$binary" ]; then
  if [ $# -ge 1 ]; then
    echo "idle_cpu: $binary is not an executable" >&2
    exit 1
  fi
  echo "idle_cpu: building build-release/vext" >&2
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXT_TESTS=OFF >/dev/null
  cmake --build build-release >/dev/null
fi
command -v tmux >/dev/null || { echo "idle_cpu: tmux is needed (scripts/setup)" >&2; exit 1; }

# A copy in a directory of its own, so that its settings file lands there.
dir=$(mktemp -d "${TMPDIR:-/tmp}/vext-bench-XXXXXX")
socket="vext-bench-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
cp "$binary" "$dir/vext"

tmux_ new-session -d -x 80 -y 25 \
  "cd $(printf %q "$dir") && env -u NO_COLOR HOME=$(printf %q "$dir") TERM=tmux-256color ./vext; echo \$? > .exit; exec sleep 600"

# Ready once it has painted: alternate screen on, cursor hidden.
pane_pid=$(tmux_ display-message -p '#{pane_pid}')
pid=""
for _ in $(seq 100); do
  pid=$(pgrep -n -P "$pane_pid" -x vext || true)
  if [ -n "$pid" ] && [ "$(tmux_ display-message -p '#{alternate_on}#{cursor_flag}')" = 10 ]; then
    break
  fi
  pid=""
  sleep 0.05
done
if [ -z "$pid" ]; then
  echo "idle_cpu: vext did not start; the pane shows:" >&2
  tmux_ capture-pane -p >&2
  exit 1
fi

# utime + stime in clock ticks: fields 14 and 15 of /proc/<pid>/stat, counted
# after the parenthesised name (which may hold spaces).
cpu_ticks() {
  local rest
  rest=$(sed 's/^.*) //' "/proc/$pid/stat")
  awk '{ print $12 + $13 }' <<<"$rest"
}

# How often it woke up: each wait that ended is a voluntary context switch.
switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$pid/status"; }

ticks_per_second=$(getconf CLK_TCK)
start_switches=$(switches)
start_ticks=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep "$idle_seconds"
end_ticks=$(cpu_ticks)
end_switches=$(switches)
end_ns=$(date +%s%N)

tmux_ send-keys Escape
for _ in $(seq 100); do
  [ -s "$dir/.exit" ] && break
  sleep 0.05
done
exit_code=$(cat "$dir/.exit" 2>/dev/null || echo "none (still running)")

awk -v ticks=$((end_ticks - start_ticks)) -v hz="$ticks_per_second" \
    -v ns=$((end_ns - start_ns)) -v target="$target_percent" -v code="$exit_code" \
    -v wakeups=$((end_switches - start_switches)) '
  BEGIN {
    cpu = ticks / hz
    wall = ns / 1e9
    percent = 100 * cpu / wall
    printf "idle %.1f s: CPU time %.3f s (%d ticks of 1/%d s), %.2f%% of one core (target < %d%%)\n",
           wall, cpu, ticks, hz, percent, target
    printf "wake-ups: %d (%.1f per second)\n", wakeups, wakeups / wall
    printf "exit code after Escape: %s\n", code
    exit (percent < target ? 0 : 2)
  }'
