#!/usr/bin/env bash
# `make install` into a temporary prefix, then `make uninstall`'s script on the manifest it wrote:
# the manifest lists every installed file under the name it was installed as, and afterwards no
# file is left. Usage: install_uninstall.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
prefix=$(mktemp -d)
# Installed through a named component, so the manifest of a real `make install` from this build
# (install_manifest.txt) stays as it is.
manifest=$build/install_manifest_Unspecified.txt
trap 'rm -rf "$prefix" "$manifest" "$build/install_folders_made_Unspecified.txt"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/usr" --component Unspecified >/dev/null
installed=$(find "$prefix" ! -type d | sort)
listed=$(sort "$manifest")
[ "$installed" = "$listed" ] || fail "the manifest does not list what was installed:
$(diff <(echo "$installed") <(echo "$listed"))"
for file in bin/quillmere-cli share/man/man1/quillmere-cli.1.gz \
            share/doc/quillmere/copyright share/doc/quillmere/changelog.gz share/doc/quillmere/README.md.gz \
            share/doc/quillmere/docs/patcher.png; do
  [ -f "$prefix/usr/$file" ] || fail "$file is not installed"
done

"$source/packaging/uninstall.sh" "$manifest" >/dev/null
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "left after uninstall:
$left"
[ ! -e "$prefix/usr/share/doc/quillmere" ] || fail "share/doc/quillmere is left"
# Every folder the install made goes with it; a folder that was there before stays.
folders_left=$(find "$prefix" -mindepth 1)
[ -z "$folders_left" ] || fail "folders the install made are left after uninstall:
$folders_left"
[ ! -e "$build/install_folders_made_Unspecified.txt" ] || fail "the list of folders the install made is left"

# A second install into a prefix whose bin folder was there before: that folder stays, empty.
mkdir -p "$prefix/usr/bin"
cmake --install "$build" --prefix "$prefix/usr" --component Unspecified >/dev/null
"$source/packaging/uninstall.sh" "$manifest" >/dev/null
[ "$(find "$prefix" -mindepth 1 | sort)" = "$(printf '%s\n%s' "$prefix/usr" "$prefix/usr/bin")" ] ||
  fail "uninstall removed a folder that was there before the install, or left one it made:
$(find "$prefix" -mindepth 1)"
echo "ok: $(echo "$installed" | wc -l) files installed and removed"
