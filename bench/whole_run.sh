#!/usr/bin/env bash
# The whole-run benchmark: patcher-cli apply on a full-size synthetic release-like image, against a
# plain copy of the same image file, with the run's peak memory.
set -euo pipefail
build="${1:-build}"
work="$(mktemp -d "${TMPDIR:-/tmp}/quill-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$build/bench/make-full-release" "$work/pristine"
image="$work/pristine/image.bin"
data=$(du -k "$image" | cut -f1)
echo "image: $(stat -c %s "$image") bytes, $((data / 1024)) MiB of data; patch: $(stat -c %s "$work/pristine/patch.qpf") bytes"

seconds() { date +%s.%N; }

cp --sparse=always "$image" "$work/run.bin"
sync
start=$(seconds); cp "$image" "$work/copy.bin"; sync; end=$(seconds)
copy=$(awk "BEGIN { print $end - $start }")

start=$(seconds)
/usr/bin/time -v -o "$work/time.txt" "$build/cli/patcher-cli" apply "$work/run.bin" "$work/pristine/patch.qpf" > "$work/run.txt"
sync
end=$(seconds)
run=$(awk "BEGIN { print $end - $start }")
tail -1 "$work/run.txt"

peak=$(grep "Maximum resident set size" "$work/time.txt" | awk '{print $NF}')
patchKiB=$(( $(stat -c %s "$work/pristine/patch.qpf") / 1024 ))
printf 'copy (cp):        %6.2f s\n' "$copy"
printf 'run (apply):      %6.2f s\n' "$run"
printf 'run / copy:       %6.2f   (target: at most 5)\n' "$(awk "BEGIN { print $run / $copy }")"
printf 'peak memory:      %6d KiB (target: under %d KiB = 64 MiB + the patch)\n' "$peak" "$((65536 + patchKiB))"
