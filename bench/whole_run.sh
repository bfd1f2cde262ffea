#!/usr/bin/env bash
# The whole-run benchmark, on a full-size synthetic release-like image, in one folder:
#   cp of the image; the replace run (patcher-cli apply); the in-place run (apply --in-place); and
#   xdelta3 -d applying a delta made with xdelta3 -e from the same pristine and patched images,
#   which is what a user would run if the patch came as an xdelta file. With the runs' peak memory.
set -euo pipefail
build="${1:-build}"
work="$(mktemp -d "${TMPDIR:-/tmp}/quill-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$build/bench/make-full-release" "$work/pristine"
image="$work/pristine/image.bin"
patch="$work/pristine/patch.qpf"
data=$(du -k "$image" | cut -f1)
echo "image: $(stat -c %s "$image") bytes, $((data / 1024)) MiB of data; patch: $(stat -c %s "$patch") bytes"
echo "filesystem: $(stat -f -c %T "$work")"

seconds() { date +%s.%N; }
# Runs the command with the page cache holding the input, and everything written synced at the end.
timed() {
  sync
  local start end
  start=$(seconds)
  "$@"
  sync
  end=$(seconds)
  awk "BEGIN { print $end - $start }"
}
# Runs the command with its standard output into the file given first.
into() { local out=$1; shift; "$@" > "$out"; }
peakKiB() { grep "Maximum resident set size" "$1" | awk '{print $NF}'; }

cp --sparse=always "$image" "$work/replace.bin"
cp --sparse=always "$image" "$work/in-place.bin"
cat "$image" > /dev/null

copy=$(timed cp "$image" "$work/copy.bin")
rm -f "$work/copy.bin"
replace=$(timed into "$work/replace.txt" /usr/bin/time -v -o "$work/replace-time.txt" \
  "$build/cli/patcher-cli" apply "$work/replace.bin" "$patch")
inPlace=$(timed into "$work/in-place.txt" /usr/bin/time -v -o "$work/in-place-time.txt" \
  "$build/cli/patcher-cli" apply --in-place "$work/in-place.bin" "$patch")
tail -1 "$work/replace.txt"
cmp "$work/replace.bin" "$work/in-place.bin" && echo "the two runs' images are identical"

xdelta="n/a"
if command -v xdelta3 > /dev/null; then
  xdelta3 -e -9 -f -s "$image" "$work/replace.bin" "$work/patch.xdelta"
  echo "xdelta3 delta: $(stat -c %s "$work/patch.xdelta") bytes"
  xdelta=$(timed xdelta3 -d -f -s "$image" "$work/patch.xdelta" "$work/xdelta.bin")
  cmp "$work/xdelta.bin" "$work/replace.bin" && echo "xdelta3's image is identical too"
fi

patchKiB=$(( $(stat -c %s "$patch") / 1024 ))
printf 'copy (cp):               %6.2f s\n' "$copy"
printf 'replace run (apply):     %6.2f s   %5.2f x the copy (target: at most 1.5, and no slower than xdelta3)\n' \
  "$replace" "$(awk "BEGIN { print $replace / $copy }")"
printf 'in-place run:            %6.2f s   %5.2f x the copy\n' "$inPlace" "$(awk "BEGIN { print $inPlace / $copy }")"
[ "$xdelta" != "n/a" ] && printf 'xdelta3 -d:              %6.2f s   %5.2f x the copy\n' "$xdelta" "$(awk "BEGIN { print $xdelta / $copy }")"
printf 'peak memory, replace:    %6d KiB (target: under %d KiB = 64 MiB + the patch)\n' \
  "$(peakKiB "$work/replace-time.txt")" "$((65536 + patchKiB))"
printf 'peak memory, in place:   %6d KiB\n' "$(peakKiB "$work/in-place-time.txt")"
