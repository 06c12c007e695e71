#!/usr/bin/env bash
# Terminal output per screen change: runs vext in an 80 x 25 tmux session whose
# output is copied to a file (tmux pipe-pane), and counts the bytes the program
# writes per changed cell (a cell whose character or colour changed, from tmux
# capture-pane snapshots before and after; see bench/screen_diff.py) for: one
# cursor step in the file list, a scroll of the list by one line, a page step
# (PgDn), a scroll of the pattern grid, the editor screens drawn (the sample
# editor opened from the list, the song position and pattern editors reached
# with Tab; reported only) and one second of each play display (pattern view,
# level meters, track view) while playing with SDL's dummy audio driver.
# Target: at most 2.0 bytes per changed cell for the steps, scrolls and play
# displays. While playing the screen changes between snapshots (taken as fast
# as tmux gives them, a few milliseconds apart), so a change undone before the
# next snapshot is missed: there the cells are a lower bound and the bytes per
# cell an upper one. VEXT_BYTES_DUMP=FILE appends the bytes of each step to
# FILE (od -c).
#
#   bench/terminal_bytes.sh [path/to/vext] [MODULE]
#
# Without arguments it measures build-release/vext (built first when missing)
# on examples/EXAMPLE1.MOD. Exits 1 when it cannot measure, 2 when a target is
# missed.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=terminal_bytes
source bench/lib.sh

module=${2:-examples/EXAMPLE1.MOD}
release_binary "${@:1:1}"
[ -f "$module" ] || { echo "terminal_bytes: no module $module" >&2; exit 1; }
need tmux python3

dir=$(mktemp -d "${TMPDIR:-/tmp}/vext-bytes-bench-XXXXXX")
# A server of its own for each session: a new session on a server that is
# still shutting down would fail.
sessions=0
socket=""
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  for ((i = 1; i <= sessions; i++)); do
    tmux -L "vext-bytes-bench-$$-$i" -f /dev/null kill-server 2>/dev/null || true
  done
  sleep 0.3
  rm -rf "$dir"
}
trap cleanup EXIT
cp "$binary" "$dir/vext"
cp "$module" "$dir/BENCH.MOD"
# Enough modules after it for the list to scroll and page, each with a name
# and a title of its own as in a collection (made up from a fixed seed; sorted
# after BENCH.MOD).
python3 - "$module" "$dir" <<'EOF'
import random, sys
data = bytearray(open(sys.argv[1], "rb").read())
rng = random.Random(24)
words = ["acid", "blue", "chip", "dawn", "echo", "funk", "glow", "hymn", "iron", "jazz", "keys",
         "lazy", "moon", "nova", "orbit", "pulse", "quartz", "rain", "space", "tide", "under",
         "vapor", "waves", "xenon", "yearn", "zero"]
for i in range(60):
    name = "".join(rng.choice("CDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(rng.randint(3, 8))) + ".MOD"
    title = " ".join(rng.choice(words) for _ in range(rng.randint(2, 4)))[:20]
    data[0:20] = title.ljust(20, "\0").encode()
    open(f"{sys.argv[2]}/{name}", "wb").write(data)
EOF
out="$dir/.out"
: >"$out"

start_session() {
  [ -z "$socket" ] || tmux_ kill-server 2>/dev/null || true
  sessions=$((sessions + 1))
  socket="vext-bytes-bench-$$-$sessions"
  : >"$out"
  tmux_ new-session -d -x 80 -y 25 "$(vext_pane_command "$dir" SDL_AUDIODRIVER=dummy)"
  tmux_ pipe-pane -o "cat >> $(printf %q "$out")"
}

size() { stat -c %s "$out"; }
capture() { tmux_ capture-pane -p -e -N >"$1"; }
# Waits until the output file has not grown for 0.4 s.
settle() {
  local last now quiet=0
  last=$(size)
  while [ $quiet -lt 8 ]; do
    sleep 0.05
    now=$(size)
    if [ "$now" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; last=$now; fi
  done
}

# Prints "bytes changed_cells floor" for the keys given.
measure_keys() {
  local before after
  settle
  capture "$dir/.before"
  before=$(size)
  tmux_ send-keys "$@"
  settle
  after=$(size)
  capture "$dir/.after"
  if [ -n "${VEXT_BYTES_DUMP:-}" ]; then
    tail -c "$((after - before))" "$out" | od -c >>"$VEXT_BYTES_DUMP"
  fi
  python3 bench/screen_diff.py "$dir/.before" "$dir/.after" "$((after - before))"
}

report() {  # name, "bytes cells floor", target bytes per cell or "-"
  local name=$1 target=$3 bytes cells floor
  read -r bytes cells floor <<<"$2"
  awk -v n="$name" -v b="$bytes" -v c="$cells" -v f="$floor" -v t="$target" 'BEGIN {
    r = (c > 0 ? b / c : 0)
    verdict = (t == "-" ? "(report)" : (r <= t ? "ok" : "OVER"))
    printf "%-30s %8d bytes %6d cells changed %6.2f bytes/cell %s  (cell floor %d bytes)\n", n, b, c, r, verdict, f
    exit (t != "-" && r > t ? 2 : 0)
  }'
}

# Prints "bytes changed_cells floor" for one second of playing: snapshots as
# fast as tmux gives them, the cells summed over each pair in a row.
measure_second() {
  local before after start_ns n=0 cells=0 floor=0 c f
  before=$(size)
  start_ns=$(date +%s%N)
  while [ $(($(date +%s%N) - start_ns)) -lt 1000000000 ]; do
    capture "$dir/.s$n"
    n=$((n + 1))
  done
  after=$(size)
  for ((i = 1; i < n; i++)); do
    read -r _ c f < <(python3 bench/screen_diff.py "$dir/.s$((i - 1))" "$dir/.s$i" 0 2>/dev/null)
    cells=$((cells + c))
    floor=$((floor + f))
  done
  echo "$((after - before)) $cells $floor"
  echo "  ($n snapshots)" >&2
}

status=0
start_session
wait_text BENCH.MOD
# ".", "..", BENCH.MOD: one step down onto "..".
report "file list, cursor step" "$(measure_keys Down)" 2 || status=2
report "file list, step back" "$(measure_keys Up)" 2 || status=2
# Down to the last line the list shows, then one more: the list scrolls.
for _ in $(seq 30); do tmux_ send-keys Down; done
report "file list, scroll by a line" "$(measure_keys Down)" 2 || status=2
report "file list, page step" "$(measure_keys PgDn)" 2 || status=2

start_session
wait_text BENCH.MOD

# Open the module, keep the title and, with the last Enter, the instrument
# count: the whole screen changes from the list to the sample editor. Tab goes
# on to the song position editor, and again to the pattern editor.
tmux_ send-keys Down Down Enter
sleep 0.3
tmux_ send-keys Enter
sleep 0.3
report "list to sample editor" "$(measure_keys Enter)" - || status=2
wait_text "F9 Save Sample"
report "to the position editor" "$(measure_keys Tab)" - || status=2
wait_text "F9 Clone Pattern"
report "to the pattern editor" "$(measure_keys Tab)" - || status=2
wait_text "F7 Transpose"
# Down to the bottom of the visible rows first, so that the next step scrolls.
for _ in $(seq 40); do tmux_ send-keys Down; done
report "pattern grid, one row scroll" "$(measure_keys Down)" 2 || status=2
report "pattern grid, one row back" "$(measure_keys Up)" 2 || status=2

# A new session for playing, with the pattern view (the default display);
# Tab goes on to the level meters and then the track view.
start_session
wait_text BENCH.MOD
tmux_ send-keys Down Down
playing=""
for _ in $(seq 5); do
  if tmux_ capture-pane -p | grep -q "FILE: BENCH.MOD"; then playing=1; break; fi
  tmux_ send-keys Space
  sleep 0.5
done
if [ -n "$playing" ]; then
  for display in "pattern view" "level meters" "track view"; do
    sleep 0.5
    report "$display, 1 s of playing" "$(measure_second)" 2 || status=2
    tmux_ send-keys Tab
  done
else
  echo "terminal_bytes: the module did not start playing; the pane shows:" >&2
  tmux_ capture-pane -p >&2
  status=1
fi
echo "(bytes written per cell whose character or colour changed; target <= 2.0 for steps, scrolls and play displays)"
exit $status
