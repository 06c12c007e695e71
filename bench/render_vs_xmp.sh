#!/usr/bin/env bash
# Rendering cost as a user pays it: the processor time (user + system) of the
# whole `vext --render MODULE OUT.wav` process against the whole
# `xmp -o OUT.wav MODULE` process, the command-line player of the engine vext
# plays with, at the same settings (44100 Hz, spline interpolation, 70% stereo
# separation), both writing their WAV into the same temporary directory. The
# two run in turns, RUNS pairs (default 7), and the least and the median of
# each are reported. Target: vext within 1.05 times xmp (ratio of the
# medians; the ratio of the least times is shown too).
#
#   bench/render_vs_xmp.sh [MODULE ...]
#
# Without arguments: a generated four-track demo module, and the modules of
# ../shared/testdata/mods/ (95raver.mod, APATHY.MOD, GSLINGER.MOD) when that
# folder is there. Measures build-release/vext, built first when missing
# (VEXT=path measures another). Needs xmp (Debian: apt-get install xmp); it
# installs nothing. Exits 1 when it cannot measure, 2 when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=render_vs_xmp
source bench/lib.sh

runs=${RUNS:-7}
target=1.05

if ! command -v xmp >/dev/null 2>&1; then
  echo "render_vs_xmp: xmp is needed as the reference (Debian: sudo apt-get install xmp)" >&2
  exit 1
fi
if [ -n "${VEXT:-}" ]; then release_binary "$VEXT"; else release_binary; fi
vext=$binary

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
modules=("$@")
if [ ${#modules[@]} -eq 0 ]; then
  cmake --build build-release --target vext_render_bench >/dev/null
  build-release/bench/vext_render_bench --demo "$work/demo.mod"
  modules=("$work/demo.mod")
  for f in ../shared/testdata/mods/95raver.mod ../shared/testdata/mods/APATHY.MOD \
           ../shared/testdata/mods/GSLINGER.MOD; do
    [ -f "$f" ] && modules+=("$f")
  done
fi

cpu_of() {  # runs the command, prints its user + system CPU seconds
  local t
  TIMEFORMAT='%3U %3S'
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}

# least and median of the numbers on standard input
least_median() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f\n", v[1], m }'
}

status=0
printf '%-14s %8s %17s %17s %13s\n' module "audio s" "vext least/med" "xmp least/med" "ratio l/m"
for m in "${modules[@]}"; do
  ours=()
  theirs=()
  for ((run = 0; run < runs; run++)); do
    # Every other pair starts with xmp, so that neither always runs first.
    if ((run % 2 == 0)); then
      ours+=("$(cpu_of "$vext" --render "$m" "$work/vext.wav" --force)")
      theirs+=("$(cpu_of xmp -q --norc --nocmd -f 44100 -i spline -P 70 -o "$work/xmp.wav" "$m")")
    else
      theirs+=("$(cpu_of xmp -q --norc --nocmd -f 44100 -i spline -P 70 -o "$work/xmp.wav" "$m")")
      ours+=("$(cpu_of "$vext" --render "$m" "$work/vext.wav" --force)")
    fi
  done
  [ -s "$work/vext.wav" ] || { echo "render_vs_xmp: vext wrote no WAV for $m" >&2; exit 1; }
  audio=$(awk -v b="$(stat -c %s "$work/vext.wav")" 'BEGIN { printf "%.1f", (b - 44) / 4 / 44100 }')
  read -r ol om < <(printf '%s\n' "${ours[@]}" | least_median)
  read -r tl tm < <(printf '%s\n' "${theirs[@]}" | least_median)
  read -r rl rm verdict < <(awk -v ol="$ol" -v om="$om" -v tl="$tl" -v tm="$tm" -v t="$target" \
    'BEGIN { rl = (tl > 0 ? ol / tl : 0); rm = (tm > 0 ? om / tm : 0)
             printf "%.2f %.2f %s\n", rl, rm, (rm <= t ? "ok" : "OVER") }')
  printf '%-14s %8s %8s/%-8s %8s/%-8s %6s/%-6s %s\n' "$(basename "$m")" "$audio" "$ol" "$om" \
         "$tl" "$tm" "$rl" "$rm" "$verdict"
  [ "$verdict" = ok ] || status=2
  rm -f "$work/vext.wav" "$work/xmp.wav"
done
echo "(CPU seconds of whole processes, $runs pairs in turns; ratio = vext / xmp, target <= $target on the medians)"
exit $status
