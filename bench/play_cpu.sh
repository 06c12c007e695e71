#!/usr/bin/env bash
# CPU use while a module plays: starts vext in an 80 x 25 tmux session with
# SDL's dummy audio driver, plays an example module with Space and measures
# the processor time over 10 seconds of playback, once with the pattern view
# and once with the level meters (the display mode comes from a VEXT.CFG
# written for the run). Reports each as a share of one core (target: < 5%).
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
# A server of its own for each measurement: a new session on a server that is
# still shutting down would fail.
socket="vext-play-bench-$$-0"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  for mode in 0 1; do tmux -L "vext-play-bench-$$-$mode" -f /dev/null kill-server 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
cp "$binary" "$dir/vext"
cp "$module" "$dir/BENCH.MOD"

ticks_per_second=$(getconf CLK_TCK)

# Plays the module in display mode $1 and prints the share of one core.
measure() {
  local mode=$1 pane_pid pid="" start_ticks end_ticks start_ns end_ns
  rm -f "$dir/.exit"
  write_settings "$dir/VEXT.CFG" "$mode"
  tmux_ kill-server 2>/dev/null || true
  socket="vext-play-bench-$$-$mode"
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
  start_ticks=$(cpu_ticks "$pid")
  start_ns=$(date +%s%N)
  sleep "$play_seconds"
  end_ticks=$(cpu_ticks "$pid")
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
  awk -v ticks=$((end_ticks - start_ticks)) -v hz="$ticks_per_second" \
      -v ns=$((end_ns - start_ns)) 'BEGIN { printf "%.2f %.3f %.1f\n", 100 * ticks / hz / (ns / 1e9), ticks / hz, ns / 1e9 }'
}

status=0
for entry in "0:pattern view" "1:level meters"; do
  mode=${entry%%:*}
  name=${entry#*:}
  read -r percent cpu wall < <(measure "$mode")
  printf "%-14s %.1f s of playback: CPU time %.3f s, %.2f%% of one core (target < %d%%)\n" \
         "$name" "$wall" "$cpu" "$percent" "$target_percent"
  awk -v p="$percent" -v t="$target_percent" 'BEGIN { exit (p < t ? 0 : 1) }' || status=2
done
exit $status
