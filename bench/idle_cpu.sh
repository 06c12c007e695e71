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
bench=idle_cpu
source bench/lib.sh

idle_seconds=10
target_percent=1

release_binary "$@"
need tmux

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

tmux_ new-session -d -x 80 -y 25 "$(vext_pane_command "$dir")"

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


ticks_per_second=$(getconf CLK_TCK)
start_switches=$(switches "$pid")
start_ticks=$(cpu_ticks "$pid")
start_ns=$(date +%s%N)
sleep "$idle_seconds"
end_ticks=$(cpu_ticks "$pid")
end_switches=$(switches "$pid")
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
