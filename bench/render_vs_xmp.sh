#!/usr/bin/env bash
# Rendering speed: seconds of audio rendered per CPU second by our player (the
# playback path, rendering into memory) against the xmp command-line player
# (the same engine, writing a WAV file to /dev/null), at 44100 Hz with spline
# interpolation. Target: within 10% of xmp. When Debian's openmpt123 is there
# (installed when possible), its --render (16-bit WAV, 4-tap cubic filter) is
# timed too, as a second reference; without it that column shows "-".
#
#   bench/render_vs_xmp.sh [MODULE ...]
#
# Without arguments: a generated four-track demo module, and the modules of
# ../shared/testdata/mods/ when that folder is there.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v xmp >/dev/null 2>&1; then
  echo "render_vs_xmp: installing xmp" >&2
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -qq xmp >/dev/null
fi
if ! command -v openmpt123 >/dev/null 2>&1; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -qq openmpt123 >/dev/null 2>&1 ||
    echo "render_vs_xmp: openmpt123 not installable; skipped" >&2
fi
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXT_TESTS=OFF >/dev/null
cmake --build build-release --target vext_render_bench >/dev/null
bench=build-release/bench/vext_render_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
modules=("$@")
if [ ${#modules[@]} -eq 0 ]; then
  "$bench" --demo "$work/demo.mod"
  modules=("$work/demo.mod")
  for f in ../shared/testdata/mods/95raver.mod ../shared/testdata/mods/APATHY.MOD \
           ../shared/testdata/mods/GSLINGER.MOD; do
    [ -f "$f" ] && modules+=("$f")
  done
fi

cpu_of() {  # runs the command, prints its user + system CPU seconds
  local t
  TIMEFORMAT='%U %S'
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{print $1 + $2}' <<<"$t"
}

printf '%-28s %10s %12s %12s %8s %14s\n' module "audio s" "vext x rt" "xmp x rt" ratio "openmpt x rt"
for m in "${modules[@]}"; do
  best_ours=0; best_xmp=0; best_mpt=0; audio=0
  if command -v openmpt123 >/dev/null 2>&1; then cp "$m" "$work/render.mod"; fi
  for run in 1 2 3; do
    line=$("$bench" "$m")
    audio=$(sed -E 's/.* ([0-9.]+) s of audio \(level.*/\1/' <<<"$line")
    ours=$(sed -E 's/.*: ([0-9.]+) s of audio per CPU second/\1/' <<<"$line")
    TIMEFORMAT='%U %S'
    t=$( { time xmp -q --norc --nocmd -o /dev/null -f 44100 -i spline "$m" >/dev/null 2>&1; } 2>&1 )
    cpu=$(awk '{print $1 + $2}' <<<"$t")
    theirs=$(awk -v a="$audio" -v c="$cpu" 'BEGIN { printf "%.1f", (c > 0 ? a / c : 0) }')
    best_ours=$(awk -v a="$best_ours" -v b="$ours" 'BEGIN { print (b > a ? b : a) }')
    best_xmp=$(awk -v a="$best_xmp" -v b="$theirs" 'BEGIN { print (b > a ? b : a) }')
    if [ -f "$work/render.mod" ]; then
      cpu=$(cpu_of openmpt123 --quiet --render --force --samplerate 44100 --no-float --filter 4 \
            --output-type wav "$work/render.mod")
      mpt=$(awk -v a="$audio" -v c="$cpu" 'BEGIN { printf "%.1f", (c > 0 ? a / c : 0) }')
      best_mpt=$(awk -v a="$best_mpt" -v b="$mpt" 'BEGIN { print (b > a ? b : a) }')
    fi
  done
  rm -f "$work/render.mod" "$work/render.mod.wav"
  [ "$best_mpt" != 0 ] || best_mpt=-
  ratio=$(awk -v a="$best_ours" -v b="$best_xmp" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-28s %10s %12s %12s %8s %14s\n' "$(basename "$m")" "$audio" "$best_ours" "$best_xmp" \
         "$ratio" "$best_mpt"
done
echo "(best of three runs; ratio = vext / xmp, 1.00 means equal speed, target >= 0.90)"
