#!/usr/bin/env bash
# The whole CHD run on a full-size synthetic release-like image, against what a player would do by
# hand: chdman extractcd, then chdman createcd of the patched image. The CHD run should take at most
# 1.1x the sum of the two. Needs chdman (Debian: mame-tools). Usage: bench/chd_run.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
chdman=$(command -v chdman || echo /usr/games/chdman)
[ -x "$chdman" ] || { echo "chdman is not installed (Debian: mame-tools)" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/quill-chd-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$build/bench/make-full-release" "$work/pristine"
image="$work/pristine/image.bin"
patch="$work/pristine/patch.qpf"
printf 'FILE "image.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' > "$work/pristine/image.cue"
"$chdman" createcd -i "$work/pristine/image.cue" -o "$work/disc.chd" > /dev/null 2>&1
echo "image: $(stat -c %s "$image") bytes; CHD: $(stat -c %s "$work/disc.chd") bytes; $(nproc) processors"
echo "filesystem: $(stat -f -c %T "$work")"
cp "$work/disc.chd" "$work/run.chd"

seconds() { date +%s.%N; }
timed() {
  sync
  local start end
  start=$(seconds)
  "$@" > /dev/null 2>&1
  sync
  end=$(seconds)
  awk "BEGIN { print $end - $start }"
}

# By hand: write the CD out, (patch it), compress it again with the CHD's default codecs.
mkdir "$work/hand"
extract=$(timed "$chdman" extractcd -i "$work/disc.chd" -o "$work/hand/disc.cue" -ob "$work/hand/disc.bin")
create=$(timed "$chdman" createcd -i "$work/hand/disc.cue" -o "$work/hand/new.chd")
rm -rf "$work/hand"

run=$(timed "$build/cli/patcher-cli" apply "$work/run.chd" "$patch")
"$build/cli/patcher-cli" apply "$image" "$patch" > /dev/null
"$chdman" extractcd -i "$work/run.chd" -o "$work/check.cue" -ob "$work/check.bin" > /dev/null 2>&1
cmp "$work/check.bin" "$image" && echo "the patched CHD holds the plain run's image, byte for byte"

by_hand=$(awk "BEGIN { print $extract + $create }")
printf 'chdman extractcd:        %7.2f s\n' "$extract"
printf 'chdman createcd:         %7.2f s\n' "$create"
printf 'CHD run (apply .chd):    %7.2f s   %5.2f x extractcd + createcd (target: at most 1.1)\n' \
  "$run" "$(awk "BEGIN { print $run / $by_hand }")"
