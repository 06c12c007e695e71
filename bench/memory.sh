#!/usr/bin/env bash
# Peak resident size (VmHWM of /proc/<pid>/status) of vext in an 80 x 25 tmux
# session: idle in the file list, then playing the largest module there is
# (64 patterns, 31 samples of 65000 words, about 4 MB, written by
# vext_load_save_bench --write) from the list with the pattern view, then with
# the module open in the editors. Target: under 64 MiB.
#
#   bench/memory.sh [path/to/vext]
#
# Without an argument it measures build-release/vext; builds what is missing.
# Exits 1 when it cannot measure, 2 when the target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=memory
source bench/lib.sh

target_kib=$((64 * 1024))
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXT_TESTS=OFF >/dev/null
cmake --build build-release --target vext_load_save_bench >/dev/null
release_binary "$@"
need tmux

dir=$(mktemp -d "${TMPDIR:-/tmp}/vext-memory-bench-XXXXXX")
socket="vext-memory-bench-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  sleep 0.3
  rm -rf "$dir"
}
trap cleanup EXIT
cp "$binary" "$dir/vext"
build-release/bench/vext_load_save_bench --write "$dir/LARGE.MOD"

field() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$pid/status"; }
show() {
  printf '%-36s VmHWM %7d KiB (%.1f MiB), VmRSS %7d KiB\n' "$1" "$(field VmHWM)" \
         "$(awk -v k="$(field VmHWM)" 'BEGIN { print k / 1024 }')" "$(field VmRSS)"
}

tmux_ new-session -d -x 80 -y 25 "$(vext_pane_command "$dir" SDL_AUDIODRIVER=dummy)"
pane_pid=$(tmux_ display-message -p '#{pane_pid}')
wait_text LARGE.MOD
pid=$(pgrep -n -P "$pane_pid" -x vext)
show "idle in the file list"

# ".", "..", LARGE.MOD: Space plays it with the pattern view.
tmux_ send-keys Down Down Space
wait_text "FILE: LARGE.MOD"
sleep 3
show "playing LARGE.MOD (pattern view)"
tmux_ send-keys Escape
wait_text "Output Devices"
sleep 0.3

# Open it in the editors (keep the title and the instrument count), and play
# the pattern from the pattern editor.
tmux_ send-keys Enter
sleep 0.5
tmux_ send-keys Enter
sleep 0.5
tmux_ send-keys Enter
wait_text "F9 Save Sample"
tmux_ send-keys Tab
sleep 0.3
tmux_ send-keys Tab
wait_text "F7 Transpose"
tmux_ send-keys F10
sleep 3
show "open in the pattern editor, playing"

awk -v k="$(field VmHWM)" -v t="$target_kib" 'BEGIN {
  printf "peak %.1f MiB (target < %d MiB)\n", k / 1024, t / 1024
  exit (k < t ? 0 : 2)
}'
