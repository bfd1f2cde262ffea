#!/usr/bin/env bash
# The zip's programs under Wine, as a user runs them: patcher-cli.exe on the demo's synthetic image
# (--version, info, check, apply, verify), its result compared byte for byte with the Linux
# program's, and the dialog started on a virtual display.
# Usage: test-programs.sh LINUX_BUILD_DIR ZIP
set -euo pipefail
linux=$(cd "$1" && pwd) zip=$(realpath "$2")
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
programs=$(ls -d "$work"/quillmere-*-win64)
cli=(wine "$programs/patcher-cli.exe")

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
# The program from the zip starts and stays up until it is closed.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wine "$0" & program=$!
  sleep 15
  if ! kill -0 $program 2>/dev/null; then echo "patcher.exe ended on its own" >&2; exit 1; fi
  kill $program; wait $program || true' "$programs/patcher.exe"
echo "patcher.exe opened and stayed up."
