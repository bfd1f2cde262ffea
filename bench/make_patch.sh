#!/usr/bin/env bash
# The patch maker on a full-size synthetic release: the release's files and those of the same
# image patched by bench/make_full_release's patch are extracted, and make-patch makes a patch from
# them again. Reports the time, the peak memory, and the size against the patch the data came
# from and against xdelta3 -e -9 of the same change (the files of each folder end to end).
set -euo pipefail
build="${1:-build}"
cli="$build/cli/patcher-cli"
work="$(mktemp -d "${TMPDIR:-/tmp}/quill-make-patch-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$build/bench/make-full-release" "$work/pristine"
cp --sparse=always "$work/pristine/image.bin" "$work/patched.bin"
"$cli" apply "$work/patched.bin" "$work/pristine/patch.qpf" > /dev/null
"$cli" extract "$work/pristine/image.bin" "$work/original" > /dev/null
"$cli" extract "$work/patched.bin" "$work/translated" > /dev/null
rm -f "$work/pristine/image.bin" "$work/patched.bin"
# The README the run wrote; the same bytes make_full_release packed.
awk 'BEGIN { s = "%PDF stream "; for (i = 0; i < 400000; i++) printf "%s", substr(s, i % 12 + 1, 1) }' > "$work/README.PDF"

changed=0
for file in "$work/original"/*.bin "$work/original/BOOTPRG.EXE"; do
  cmp -s "$file" "$work/translated/$(basename "$file")" || changed=$((changed + 1))
done

sync
start=$(date +%s.%N)
/usr/bin/time -v -o "$work/time.txt" "$cli" make-patch "$work/original" "$work/translated" -o "$work/made.qpf" \
  --readme "$work/README.PDF" --version 1.0
end=$(date +%s.%N)
peak=$(grep "Maximum resident set size" "$work/time.txt" | awk '{print $NF}')

made=$(stat -c %s "$work/made.qpf")
bench=$(stat -c %s "$work/pristine/patch.qpf")
names=$(cd "$work/original" && ls BOOTPRG.EXE [0-9]*.bin)
(cd "$work/original" && cat $names) > "$work/original.all"
(cd "$work/translated" && cat $names) > "$work/translated.all"
xdelta=none
if command -v xdelta3 > /dev/null; then
  xdelta3 -e -9 -f -B 1073741824 -s "$work/original.all" "$work/translated.all" "$work/change.xd3"
  xdelta=$(stat -c %s "$work/change.xd3")
fi
# The README record lies after the entries: what lies before it, past the fixed part, is the entries.
readmeAt=$(od -An -tu4 -j 25080 -N 4 "$work/made.qpf" | tr -d ' ')

echo "files changed:         $changed of 1145 (the executable included)"
printf 'make-patch:            %6.2f s, peak memory %d KiB\n' "$(awk "BEGIN { print $end - $start }")" "$peak"
echo "patch made:            $made bytes: fixed part 25084, entries $((readmeAt - 25084)), README record $((made - readmeAt))"
echo "make_full_release's:   $bench bytes ($(awk "BEGIN { printf \"%.1f\", 100 * $made / $bench }") %)"
echo "xdelta3 -e -9 (files): $xdelta bytes, against the entries' $((readmeAt - 25084))"
