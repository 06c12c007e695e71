#!/usr/bin/env bash
# Start-up time: from starting vext in an 80 x 25 tmux session to the first
# complete file list screen, in a directory of 2000 small module files (the
# list's limit), against the same in an empty directory (the fixed cost of
# tmux, the terminal set-up and the first screen). The pane is polled every
# few milliseconds until the list shows and the search message is gone. Best
# and median of 5 runs each.
#
#   bench/startup.sh [path/to/vext]
#
# Without an argument it measures build-release/vext, building it first when
# it is missing. Exits 1 when it cannot measure.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=startup
source bench/lib.sh

runs=5
release_binary "$@"
need tmux python3

work=$(mktemp -d "${TMPDIR:-/tmp}/vext-startup-bench-XXXXXX")
cleanup() {
  for ((i = 0; i < 2 * runs; i++)); do
    tmux -L "vext-startup-bench-$$-$i" -f /dev/null kill-server 2>/dev/null || true
  done
  sleep 0.3
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/full" "$work/empty" "$work/home"
cp "$binary" "$work/vext"
# 2000 module files of a little more than the header: title, "M.K." at 1080.
python3 - "$work/full" <<'PY'
import os, sys
for i in range(2000):
    data = bytearray(2108)
    title = b"Song %d" % (i % 997)
    data[0:len(title)] = title
    data[1080:1084] = b"M.K."
    with open(os.path.join(sys.argv[1], "SONG%04d.MOD" % i), "wb") as f:
        f.write(data)
PY

# Milliseconds from the start of session $3 until `$2` shows and the search
# message does not, in directory $1. A server of its own for each run.
start_ms() {
  local where=$1 text=$2 socket="vext-startup-bench-$$-$3" start now
  start=$(date +%s%N)
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "cd $(printf %q "$where") && env -u NO_COLOR HOME=$(printf %q "$work/home") TERM=tmux-256color SDL_AUDIODRIVER=dummy $(printf %q "$work/vext"); exec sleep 600"
  for _ in $(seq 2000); do
    local pane
    pane=$(tmux -L "$socket" -f /dev/null capture-pane -p 2>/dev/null || true)
    if grep -q -- "$text" <<<"$pane" && ! grep -q "Searching" <<<"$pane"; then
      now=$(date +%s%N)
      tmux -L "$socket" -f /dev/null kill-server 2>/dev/null || true
      echo $(((now - start) / 1000000))
      return 0
    fi
    sleep 0.002
  done
  echo "startup: the list did not show; the pane shows:" >&2
  tmux -L "$socket" -f /dev/null capture-pane -p >&2
  exit 1
}

summary() {  # name, times...
  local name=$1
  shift
  printf '%s\n' "$@" | sort -n | awk -v n="$name" '{ t[NR] = $1 } END {
    printf "%-34s best %5d ms  median %5d ms\n", n, t[1], t[int((NR + 1) / 2)] }'
}

full=()
empty=()
for ((run = 0; run < runs; run++)); do
  empty+=("$(start_ms "$work/empty" "Output Devices" $((2 * run)))")
  full+=("$(start_ms "$work/full" "SONG" $((2 * run + 1)))")
done
summary "empty directory (reference)" "${empty[@]}"
summary "2000 module files" "${full[@]}"
