#!/bin/sh
# Fills BUILD/corpus/<target>/ with seed inputs for the fuzz targets:
#   fuzz/seeds.sh [BUILD]        (BUILD defaults to build-fuzz)
# Seeds come from examples/, from files the normal build made (build/vext.vbh,
# a settings file written by build/vext-config), from small archives made with
# the archivers that are installed, and from ../shared/testdata/ when present.
# Everything is copied into the build directory only.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
corpus=$build/corpus
testdata=$root/../shared/testdata
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for t in mod_reader module_header arj arc zip lzh zoo help config sample_file key_decoder; do
  mkdir -p "$corpus/$t"
done

# Modules. The mod_reader's first byte picks 31 (even) or 15 (odd) instruments.
add_module() {
  name=$(basename "$1")
  cp "$1" "$corpus/module_header/$name"
  { printf '\000'; cat "$1"; } > "$corpus/mod_reader/31-$name"
  { printf '\001'; cat "$1"; } > "$corpus/mod_reader/15-$name"
}
for f in "$root"/examples/*.MOD; do [ -f "$f" ] && add_module "$f"; done
if [ -d "$testdata/mods" ]; then
  for f in "$testdata"/mods/*; do
    # Large modules slow every input down; libFuzzer's -max_len cuts them anyway.
    [ -f "$f" ] && [ "$(wc -c < "$f")" -le 300000 ] && add_module "$f"
  done
fi

# Sample files: the example modules' first 20 + 2 + ... bytes make a start; the
# sample editor's own format is a short header and the data.
for f in "$root"/examples/*.MOD; do
  [ -f "$f" ] && head -c 4096 "$f" > "$corpus/sample_file/$(basename "$f").smp"
done

# Archives: made here from the example modules, plus the stored ones.
cp "$root"/examples/*.MOD "$work/" 2>/dev/null || true
(
  cd "$work"
  command -v zip >/dev/null && zip -q seed.zip ./*.MOD && cp seed.zip "$corpus/zip/"
  command -v arj >/dev/null && arj a -y seed.arj ./*.MOD >/dev/null 2>&1 && cp seed.arj "$corpus/arj/"
  command -v lha >/dev/null && lha a seed.lzh ./*.MOD >/dev/null 2>&1 && cp seed.lzh "$corpus/lzh/"
  command -v arc >/dev/null && arc a seed.arc ./*.MOD >/dev/null 2>&1 && cp seed.arc "$corpus/arc/"
  command -v zoo >/dev/null && zoo a seed.zoo ./*.MOD >/dev/null 2>&1 && cp seed.zoo "$corpus/zoo/"
) || true
if [ -d "$testdata/archives" ]; then
  for kind in arj arc zip lzh zoo; do
    [ -d "$testdata/archives/$kind" ] || continue
    find "$testdata/archives/$kind" -type f -size -300k -exec cp {} "$corpus/$kind/" \;
  done
  find "$testdata/archives/generated" -type f -size -300k 2>/dev/null | while read -r f; do
    case $(echo "$f" | tr 'A-Z' 'a-z') in
      *.arj) cp "$f" "$corpus/arj/" ;; *.arc) cp "$f" "$corpus/arc/" ;;
      *.zip) cp "$f" "$corpus/zip/" ;; *.lzh | *.lha) cp "$f" "$corpus/lzh/" ;;
      *.zoo) cp "$f" "$corpus/zoo/" ;;
    esac
  done
fi

# The help file of the normal build.
[ -f "$root/build/vext.vbh" ] && cp "$root/build/vext.vbh" "$corpus/help/vext.vbh"

# Settings files: the defaults and a few changes, written by vext-config.
if [ -x "$root/build/vext-config" ]; then
  cfg=$work/VEXT.CFG
  "$root/build/vext-config" --file "$cfg" show >/dev/null 2>&1 || true
  "$root/build/vext-config" --file "$cfg" set colour 1 4F >/dev/null 2>&1 || true
  [ -f "$cfg" ] && cp "$cfg" "$corpus/config/VEXT.CFG"
fi

# Terminal input: pairs of (time step, byte), see fuzz_key_decoder.cpp.
keys() { printf "$1" > "$corpus/key_decoder/$2"; }
keys '\000\033\000[\000A' up
keys '\000\033\000O\000P' f1
keys '\000\033\000[\0001\000;\0005\000A' ctrl-up
keys '\000\033\000[\000<\0000\000;\0001\0000\000;\0005\000M' mouse
keys '\000\033\377x' esc-timeout
keys '\000a\000\303\000\251' text

for t in "$corpus"/*; do echo "$(basename "$t"): $(ls "$t" | wc -l) seeds"; done
