#!/usr/bin/env bash
# The whole-run benchmark, on a full-size synthetic release-like image, in one folder:
#   cp of the image; the replace run (patcher-cli apply); the in-place run (apply --in-place); and
#   xdelta3 -d applying a delta made with xdelta3 -e from the same pristine and patched images,
#   which is what a user would run if the patch came as an xdelta file.
# Each is timed with its page cache warm (its inputs just read) and cold (its inputs dropped from
# the page cache with evict-page-cache, no root needed), with `sync` inside the time, in ROUNDS
# interleaved rounds (default 3); the medians are given, each as a ratio to cp's with the same
# cache, with the runs' phases (from the moments their status lines come out) and peak memory.
# After cp, the removal of its copy is timed too: what freeing an image costs on this filesystem,
# which the replace run pays when its result takes the image's name and cp does not.
# The folder is made under TMPDIR: TMPDIR=/dev/shm times the runs where no disk bounds them, so
# that what is left is their own work.
#   bench/whole_run.sh [BUILD-FOLDER]        ROUNDS=5 bench/whole_run.sh build
set -euo pipefail
build="${1:-build}"
rounds="${ROUNDS:-3}"
cli="$build/cli/patcher-cli"
evict="$build/bench/evict-page-cache"
work="$(mktemp -d "${TMPDIR:-/tmp}/quill-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$build/bench/make-full-release" "$work/pristine"
image="$work/pristine/image.bin"
patch="$work/pristine/patch.qpf"
data=$(du -k "$image" | cut -f1)
echo "image: $(stat -c %s "$image") bytes, $((data / 1024)) MiB of data; patch: $(stat -c %s "$patch") bytes"
echo "filesystem: $(findmnt -n -o FSTYPE,OPTIONS --target "$work" 2>/dev/null | head -n 1 || stat -f -c %T "$work"); $rounds rounds; load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"

# The patched image every run must give, and the delta xdelta3 applies.
cp --sparse=always "$image" "$work/patched.bin"
"$cli" apply "$work/patched.bin" "$patch" > /dev/null
haveXdelta=false
if command -v xdelta3 > /dev/null; then
  haveXdelta=true
  xdelta3 -e -9 -f -s "$image" "$work/patched.bin" "$work/patch.xdelta"
  echo "xdelta3 delta: $(stat -c %s "$work/patch.xdelta") bytes"
fi

# Each line the command prints, after the moment it came out (a status line comes out when the
# stage after it begins).
stamped() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }

# measure NAME CACHE ROUND: one timed run, its time into times.txt, its phases into phases.txt.
measure() {
  local name=$1 cache=$2 round=$3 target="$work/target.bin" output=""
  local -a inputs command
  case $name in
    cp) inputs=("$image"); output="$work/copy.bin"; command=(cp "$image" "$output") ;;
    replace) inputs=("$target" "$patch"); command=("$cli" apply "$target" "$patch") ;;
    in-place) inputs=("$target" "$patch"); command=("$cli" apply --in-place "$target" "$patch") ;;
    xdelta) inputs=("$image" "$work/patch.xdelta"); output="$work/xdelta.bin"
            command=(xdelta3 -d -f -s "$image" "$work/patch.xdelta" "$output") ;;
  esac
  # A fresh unpatched image for the runs, untimed.
  if [ "$name" = replace ] || [ "$name" = in-place ]; then cp --sparse=always "$image" "$target"; fi
  sync
  if [ "$cache" = cold ]; then "$evict" "${inputs[@]}"; else cat "${inputs[@]}" > /dev/null; fi
  local lines="$work/$name-$cache-$round.lines" start end
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/$name-$cache-$round.kib" "${command[@]}" | stamped > "$lines"
  sync
  end=$EPOCHREALTIME
  echo "$name $cache $(awk "BEGIN { print $end - $start }") $(cat "$work/$name-$cache-$round.kib")" >> "$work/times.txt"
  # Phase k runs from the line before it (or the start) to its own line (the replace run renames
  # its copy over the image before "Operation complete"); the rest, to the end of the sync.
  awk -v name="$name" -v cache="$cache" -v start="$start" -v end="$end" '
    { phase = substr($0, index($0, " ") + 1); printf "%s %s %s\t%.3f\n", name, cache, phase, $1 - start; start = $1 }
    END { printf "%s %s %s\t%.3f\n", name, cache, "(after the last line: exit and sync)", end - start }' "$lines" >> "$work/phases.txt"
  if [ "$round" = 1 ]; then
    local result="${output:-$target}"
    [ "$name" = cp ] && result=""
    if [ -n "$result" ] && ! cmp -s "$result" "$work/patched.bin"; then
      echo "$name ($cache) did not give the patched image" >&2
      exit 1
    fi
  fi
  # What freeing an image's blocks costs on this filesystem (the replace run frees the old image's
  # when its result takes the name; with the `discard` mount option that waits for the disk).
  if [ "$name" = cp ]; then
    start=$EPOCHREALTIME
    rm -f "$work/copy.bin"
    sync
    echo "free $cache $(awk "BEGIN { print $EPOCHREALTIME - $start }") 0" >> "$work/times.txt"
  fi
  rm -f "$work/copy.bin" "$work/xdelta.bin" "$target"
}

names=(cp replace in-place)
$haveXdelta && names+=(xdelta)
for round in $(seq 1 "$rounds"); do
  for cache in warm cold; do
    for name in "${names[@]}"; do measure "$name" "$cache" "$round"; done
  done
done
echo "every run gave the patched image; load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
timeOf() { awk -v n="$1" -v c="$2" '$1 == n && $2 == c { print $3 }' "$work/times.txt" | median; }
patchKiB=$(( $(stat -c %s "$patch") / 1024 ))
echo
echo "medians of $rounds rounds, sync included      targets: replace at most 1.2x cp warm and 1.3x cold,"
echo "                                               in place at most 1.3x cp warm, replace at most 0.6x xdelta3"
for cache in warm cold; do
  copy=$(timeOf cp "$cache")
  for name in "${names[@]}"; do
    seconds=$(timeOf "$name" "$cache")
    kib=$(awk -v n="$name" -v c="$cache" '$1 == n && $2 == c { print $4 }' "$work/times.txt" | median)
    printf '%-5s %-9s %6.2f s  %5.2f x cp   peak %7d KiB\n' "$cache" "$name" "$seconds" \
      "$(awk "BEGIN { print $seconds / $copy }")" "$kib"
  done
done
echo "peak memory target: under $((65536 + patchKiB)) KiB (64 MiB + the patch)"
for cache in warm cold; do
  free=$(timeOf free "$cache")
  copy=$(timeOf cp "$cache")
  replace=$(timeOf replace "$cache")
  printf '%-5s freeing an image (rm of a copy, sync) %.2f s; the replace run without it: %.2f x cp\n' "$cache" "$free" \
    "$(awk "BEGIN { print ($replace - $free) / $copy }")"
done
echo
echo "phases (median seconds; a status line's phase ends when the next stage begins):"
for cache in warm cold; do
  for name in replace in-place; do
    awk -F '\t' -v n="$name" -v c="$cache" 'index($1, n " " c " ") == 1 && !seen[$1]++ { print $1 }' "$work/phases.txt" |
      while IFS= read -r key; do
        value=$(awk -F '\t' -v k="$key" '$1 == k { print $2 }' "$work/phases.txt" | median)
        printf '  %-60s %6.3f\n' "$key" "$value"
      done
  done
done
