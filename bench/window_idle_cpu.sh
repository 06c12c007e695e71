#!/usr/bin/env bash
# Idle CPU use of the window display: runs `vext --window` untouched for 10
# seconds on a private X display (Xvfb) and reports the processor time it used,
# as a share of one core (target: < 1%), and how often it woke up meanwhile:
# once on the file list (no cursor, nothing changes), and once in a screen with
# a blinking cursor (the title prompt of a module being opened).
#
#   bench/window_idle_cpu.sh [path/to/vext]
#
# Without an argument it measures build-release/vext, building it first when
# it is missing. Exits 1 when it cannot measure, 2 when the target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=window_idle_cpu
source bench/lib.sh

idle_seconds=10
target_percent=1

release_binary "$@"
need Xvfb xdotool

dir=$(mktemp -d "${TMPDIR:-/tmp}/vext-bench-XXXXXX")
xvfb_pid=""
vext_pid=""
cleanup() {
  [ -n "$vext_pid" ] && kill "$vext_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
cp "$binary" "$dir/vext"
cp examples/*.MOD "$dir/"

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$dir/.display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$dir/.display" ] && break
  sleep 0.05
done
export DISPLAY=":$(head -n 1 "$dir/.display")"
[ "$DISPLAY" != ":" ] || { echo "$bench: Xvfb did not start" >&2; exit 1; }

(cd "$dir" && exec env -u WAYLAND_DISPLAY HOME="$dir" ./vext --window 2>"$dir/.stderr") &
vext_pid=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^vext$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.05
done
if [ -z "$window" ]; then
  echo "$bench: the window did not open:" >&2
  cat "$dir/.stderr" >&2
  exit 1
fi
sleep 1
xdotool windowfocus --sync "$window"

switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$vext_pid/status"; }
ticks_per_second=$(getconf CLK_TCK)
worst=0

# Measures one idle stretch and prints it under the label $1.
measure() {
  local start_switches start_ticks start_ns end_ticks end_switches end_ns
  start_switches=$(switches)
  start_ticks=$(cpu_ticks "$vext_pid")
  start_ns=$(date +%s%N)
  sleep "$idle_seconds"
  end_ticks=$(cpu_ticks "$vext_pid")
  end_switches=$(switches)
  end_ns=$(date +%s%N)
  local percent
  percent=$(awk -v ticks=$((end_ticks - start_ticks)) -v hz="$ticks_per_second" \
      -v ns=$((end_ns - start_ns)) -v wakeups=$((end_switches - start_switches)) -v label="$1" '
    BEGIN {
      cpu = ticks / hz
      wall = ns / 1e9
      percent = 100 * cpu / wall
      printf "%s: idle %.1f s: CPU time %.3f s (%d ticks of 1/%d s), %.2f%% of one core; wake-ups: %d (%.1f per second)\n",
             label, wall, cpu, ticks, hz, percent, wakeups, wakeups / wall > "/dev/stderr"
      printf "%.2f\n", percent
    }')
  worst=$(awk -v a="$worst" -v b="$percent" 'BEGIN { print (b > a ? b : a) }')
}

measure "file list"
# Enter on the first module: the loader's title prompt, with the cursor blinking.
xdotool key Down Down Return
sleep 1
measure "title prompt (blinking cursor)"

xdotool key Return Return
sleep 0.5
xdotool key Escape
sleep 0.5
xdotool key Escape
exit_code="none (still running)"
for _ in $(seq 100); do
  if ! kill -0 "$vext_pid" 2>/dev/null; then
    wait "$vext_pid" && exit_code=0 || exit_code=$?
    vext_pid=""
    break
  fi
  sleep 0.05
done
echo "exit code after Escape: $exit_code (target < ${target_percent}% of one core; worst ${worst}%)"
awk -v worst="$worst" -v target="$target_percent" 'BEGIN { exit (worst < target ? 0 : 2) }'
