#!/usr/bin/env bash
# The zip's programs under Wine, as a user runs them: patcher-cli.exe on the demo's synthetic image
# (--version, info, check, apply, verify), its result compared byte for byte with the Linux
# program's, and the dialog started on a virtual display, where a picture of it is taken.
# Usage: test-programs.sh LINUX_BUILD_DIR ZIP PICTURE
set -euo pipefail
linux=$(cd "$1" && pwd) zip=$(realpath "$2") picture=$(realpath -m "$3")
tools=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
programs=$(ls -d "$work"/quillmere-*-win64)
cli=(wine "$programs/patcher-cli.exe")
# The licences of what the programs are built with come with them.
for notice in LICENSE THIRD-PARTY-NOTICES.txt; do
  [ -s "$programs/$notice" ] || { echo "the zip holds no $notice" >&2; exit 1; }
done
for library in CLI11 wxWidgets zlib libpng; do
  grep -q "^$library" "$programs/THIRD-PARTY-NOTICES.txt" || { echo "THIRD-PARTY-NOTICES.txt lacks $library" >&2; exit 1; }
done

step() { echo "== $*"; }
seconds() { date +%s.%N; }

step "demo files"
"$linux/tests/demo/make-demo-files" "$work/demo" >/dev/null
cp "$work/demo/image.bin" "$work/linux.bin"
cp "$work/demo/image.bin" "$work/windows.bin"

step "patcher-cli.exe --version"
"${cli[@]}" --version | tee "$work/version.txt"
grep -q "patcher-cli (Quillmere)" "$work/version.txt"
step "patcher-cli.exe info"
"${cli[@]}" info "$work/demo/patch.qpf"
step "patcher-cli.exe check"
"${cli[@]}" check "$work/windows.bin"

step "the whole run, Linux then Windows"
start=$(seconds)
"$linux/cli/patcher-cli" apply "$work/linux.bin" "$work/demo/patch.qpf" >/dev/null
middle=$(seconds)
"${cli[@]}" apply "$work/windows.bin" "$work/demo/patch.qpf"
end=$(seconds)
printf 'Linux patcher-cli apply: %.1f s; patcher-cli.exe under Wine: %.1f s (Wine start included)\n' \
  "$(echo "$middle - $start" | bc)" "$(echo "$end - $middle" | bc)"
cmp "$work/linux.bin" "$work/windows.bin"
echo "The two patched images are byte-identical."

step "patcher-cli.exe verify"
"${cli[@]}" verify "$work/windows.bin"
step "patcher-cli.exe check of the patched image: a refusal, as on Linux"
if "${cli[@]}" check "$work/windows.bin" > "$work/check.txt"; then
  echo "check accepted a patched image" >&2; exit 1
fi
diff <("$linux/cli/patcher-cli" check "$work/linux.bin" || true) <(tr -d '\r' < "$work/check.txt")

step "the dialog under Wine on a virtual display"
# The program from the zip opens its window, which is drawn, and stays up until it is closed. The
# window's picture goes to PICTURE (docs/patcher-windows.png comes from there). Wine's services,
# started above without a display, must end first: a program started while they run gets no window.
wineserver -w
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  program=$1 picture=$2 tools=$3 dump=$4
  wine "$program" & running=$!
  trap "kill $running 2>/dev/null || true" EXIT
  geometry=""
  for _ in $(seq 120); do
    # xwininfo: 0x...  "Quillmere": ("patcher.exe" "patcher.exe")  417x237+303+275  +303+275
    geometry=$(xwininfo -root -tree | sed -n "s/.*\"Quillmere\": (\"patcher.exe\".* \([0-9]*x[0-9]*\)+[-0-9]*+[-0-9]* *+\([0-9]*\)+\([0-9]*\)$/\1+\2+\3/p")
    [ -n "$geometry" ] && break
    kill -0 $running 2>/dev/null || { echo "patcher.exe ended before its window opened" >&2; exit 1; }
    sleep 0.5
  done
  [ -n "$geometry" ] || { echo "patcher.exe opened no window within a minute" >&2; exit 1; }
  # A slow machine may take a while to draw it: try again for half a minute.
  for attempt in $(seq 30); do
    sleep 1
    xwd -root -silent > "$dump"
    if "$tools/window_picture.py" "$dump" "$geometry" "$picture" 2> "$dump.why"; then break; fi
    [ "$attempt" -lt 30 ] || { cat "$dump.why" >&2; exit 1; }
  done
  sleep 5
  kill -0 $running 2>/dev/null || { echo "patcher.exe ended on its own" >&2; exit 1; }
  kill $running; wait $running || true
  trap - EXIT' \
  bash "$programs/patcher.exe" "$picture" "$tools" "$work/screen.xwd"
echo "patcher.exe opened, drew its window and stayed up."
