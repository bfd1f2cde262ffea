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
trap 'rm -rf "$prefix" "$manifest"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/usr" --component Unspecified >/dev/null
installed=$(find "$prefix" ! -type d | sort)
listed=$(sort "$manifest")
[ "$installed" = "$listed" ] || fail "the manifest does not list what was installed:
$(diff <(echo "$installed") <(echo "$listed"))"
for file in bin/quillmere-cli share/man/man1/quillmere-cli.1.gz \
            share/doc/quillmere/copyright share/doc/quillmere/changelog.gz share/doc/quillmere/README.md.gz; do
  [ -f "$prefix/usr/$file" ] || fail "$file is not installed"
done

"$source/packaging/uninstall.sh" "$manifest" >/dev/null
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "left after uninstall:
$left"
[ ! -e "$prefix/usr/share/doc/quillmere" ] || fail "share/doc/quillmere is left"
echo "ok: $(echo "$installed" | wc -l) files installed and removed"
