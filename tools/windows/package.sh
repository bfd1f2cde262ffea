#!/usr/bin/env bash
# Makes dist/quillmere-VERSION-win64.zip from a Windows build: the two programs, README.txt,
# LICENSE and THIRD-PARTY-NOTICES.txt (the licences of the libraries linked into the programs).
# Usage: package.sh BUILD_DIR DIST_DIR VERSION
set -euo pipefail
build=$1 dist=$2 version=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
programs=("$build/app/patcher.exe" "$build/cli/patcher-cli.exe")

"$root/tools/windows/check-imports.sh" "${programs[@]}"

name=quillmere-$version-win64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "${programs[@]}" "$stage/$name/"
x86_64-w64-mingw32-strip "$stage/$name"/*.exe
# Text files with Windows line ends, so that Notepad shows them right.
sed 's/$/\r/' "$root/README.md" > "$stage/$name/README.txt"
sed 's/$/\r/' "$root/LICENSE" > "$stage/$name/LICENSE"
sed 's/$/\r/' "$root/packaging/third-party-notices.txt" > "$stage/$name/THIRD-PARTY-NOTICES.txt"

mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
rm -f "$dist/$name.zip"
(cd "$stage" && zip -q -X -r "$dist/$name.zip" "$name")
echo "$dist/$name.zip"
