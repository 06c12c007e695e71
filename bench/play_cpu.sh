#!/usr/bin/env bash
# CPU use and wake-ups while a module plays: starts vext in an 80 x 25 tmux
# session with SDL's dummy audio driver, plays an example module with Space and
# measures over 10 seconds of playback the processor time and how often the
# main thread woke up (its voluntary context switches: each wait that ended),
# with the pattern view, the level meters and the track view (the display mode
# comes from a VEXT.CFG written for the run). RUNS rounds (default 3) of the
# three, in turns; the least and the median of each. Targets: under 5% of one
# core, at most 60 wake-ups a second.
#
#   bench/play_cpu.sh [path/to/vext] [MODULE]
#
# Without arguments it measures build-release/vext (built first when missing)
# on examples/EXAMPLE1.MOD. Exits 1 when it cannot measure, 2 when a target
# is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=play_cpu
source bench/lib.sh

play_seconds=10
target_percent=5
target_wakeups=60
runs=${RUNS:-3}

module=${2:-examples/EXAMPLE1.MOD}
release_binary "${@:1:1}"
[ -f "$module" ] || { echo "play_cpu: no module $module" >&2; exit 1; }
need tmux python3

# The settings file of src/core/config.h: a 255-byte header block, then the
# settings from offset 255 to the colour table at 1042, 1058 bytes in all,
# numbers least significant byte first. Everything at its default but the
# display mode (offset 271); the device letter "a" and 15000 Hz.
write_settings() {
  python3 - "$1" "$2" <<'EOF'
import sys
path, mode = sys.argv[1], int(sys.argv[2])
data = bytearray(1058)
header = b"VEXT 1.52 Configuration file\x1a"
data[0:len(header)] = header
# makeBackup .. sortOrder (255-265): all on, sorted by file name
data[255:266] = bytes([1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1])
data[266:268] = (1).to_bytes(2, "little")      # blanker minutes
data[268] = ord("a")                           # output device
data[269:271] = (15000).to_bytes(2, "little")  # mixing rate
data[271] = mode                               # play display mode
data[272] = 0                                  # screen mode: keep
data[273] = 4                                  # fade-out speed
# three empty directory fields (274, 530, 786)
data[1042:1058] = bytes([0x70, 0x70, 0x74, 0x6E, 0x71, 0x1F, 0x1F, 0x0F,
                         0x4F, 0x07, 0x02, 0x04, 0x00, 0x0F, 0x4F, 0x0C])
open(path, "wb").write(data)
EOF
}

dir=$(mktemp -d "${TMPDIR:-/tmp}/vext-play-bench-XXXXXX")
servers=0
# A server of its own for each measurement: a new session on a server that is
# still shutting down would fail.
socket="vext-play-bench-$$-0"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  for ((i = 1; i <= servers; i++)); do
    tmux -L "vext-play-bench-$$-$i" -f /dev/null kill-server 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT
cp "$binary" "$dir/vext"
cp "$module" "$dir/BENCH.MOD"

ticks_per_second=$(getconf CLK_TCK)

# Plays the module in display mode $1 and prints the share of one core, the
# CPU seconds, the wall seconds and the main thread's wake-ups per second.
measure() {
  local mode=$1 pane_pid pid="" start_ticks end_ticks start_ns end_ns start_sw end_sw
  rm -f "$dir/.exit"
  write_settings "$dir/VEXT.CFG" "$mode"
  tmux_ kill-server 2>/dev/null || true
  servers=$((servers + 1))
  socket="vext-play-bench-$$-$servers"
  tmux_ new-session -d -x 80 -y 25 "$(vext_pane_command "$dir" SDL_AUDIODRIVER=dummy)"
  pane_pid=$(tmux_ display-message -p '#{pane_pid}')
  for _ in $(seq 100); do
    pid=$(pgrep -n -P "$pane_pid" -x vext || true)
    if [ -n "$pid" ] && tmux_ capture-pane -p | grep -q BENCH.MOD; then break; fi
    pid=""
    sleep 0.05
  done
  if [ -z "$pid" ]; then
    echo "play_cpu: vext did not start; the pane shows:" >&2
    tmux_ capture-pane -p >&2
    exit 1
  fi
  # ".", "..", BENCH.MOD, "/", "~": Space plays the module.
  tmux_ send-keys Down Down Space
  for _ in $(seq 100); do
    tmux_ capture-pane -p | grep -q "FILE: BENCH.MOD" && break
    sleep 0.05
  done
  sleep 0.5
  start_sw=$(switches "$pid")
  start_ticks=$(cpu_ticks "$pid")
  start_ns=$(date +%s%N)
  sleep "$play_seconds"
  end_ticks=$(cpu_ticks "$pid")
  end_sw=$(switches "$pid")
  end_ns=$(date +%s%N)
  if ! tmux_ capture-pane -p | grep -q "FILE: BENCH.MOD"; then
    echo "play_cpu: the module stopped playing before the end of the measurement" >&2
    exit 1
  fi
  tmux_ send-keys Escape
  sleep 0.3
  tmux_ send-keys Escape
  sleep 0.5
  tmux_ send-keys Escape
  for _ in $(seq 40); do
    [ -s "$dir/.exit" ] && break
    if tmux_ capture-pane -p | grep -q "Output Devices"; then tmux_ send-keys Escape; fi
    sleep 0.05
  done
  awk -v ticks=$((end_ticks - start_ticks)) -v hz="$ticks_per_second" -v sw=$((end_sw - start_sw)) \
      -v ns=$((end_ns - start_ns)) 'BEGIN { printf "%.2f %.3f %.1f %.1f\n", 100 * ticks / hz / (ns / 1e9), ticks / hz, ns / 1e9, sw / (ns / 1e9) }'
}

# least and median of the numbers on standard input
least_median() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f %.2f\n", v[1], m }'
}

names=("pattern view" "level meters" "track view")
declare -a percents wakeups
for ((run = 0; run < runs; run++)); do
  for mode in 0 1 2; do
    read -r percent _ _ rate < <(measure "$mode")
    percents[mode]+="$percent "
    wakeups[mode]+="$rate "
  done
done
status=0
for mode in 0 1 2; do
  read -r pl pm < <(tr ' ' '\n' <<<"${percents[mode]}" | grep . | least_median)
  read -r wl wm < <(tr ' ' '\n' <<<"${wakeups[mode]}" | grep . | least_median)
  printf "%-13s CPU %5.2f%% / %5.2f%% of one core (target < %d%%), wake-ups %5.1f / %5.1f a second (target <= %d)\n" \
         "${names[mode]}" "$pl" "$pm" "$target_percent" "$wl" "$wm" "$target_wakeups"
  awk -v p="$pm" -v t="$target_percent" -v w="$wm" -v tw="$target_wakeups" \
      'BEGIN { exit (p < t && w <= tw ? 0 : 1) }' || status=2
done
echo "(least / median of $runs runs of ${play_seconds} s each)"
exit $status
