#!/usr/bin/env bash
# Installs the .deb into this machine as a user would (dpkg -i), checks what it installed, and
# removes it again. Usage: tests/package/check_deb.sh [PACKAGE.deb]   (default: the one in dist/)
# Needs root, or sudo. Leave the package installed with KEEP_INSTALLED=1.
set -euo pipefail
cd "$(dirname "$0")/../.."

package=${1:-}
if [ -z "$package" ]; then
  shopt -s nullglob
  found=(dist/quillmere_*.deb)
  if [ ${#found[@]} -ne 1 ]; then
    echo "check_deb: expected one dist/quillmere_*.deb, found ${#found[@]}; run make deb" >&2
    exit 1
  fi
  package=${found[0]}
fi
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

name=$(dpkg-deb -f "$package" Package)
# CHD images need chdman: the package suggests the Debian package that has it.
dpkg-deb -f "$package" Suggests | grep -qw mame-tools && pass "the package suggests mame-tools" ||
  fail "the package does not suggest mame-tools (chdman, for CHD images)"
version=$(dpkg-deb -f "$package" Version)
echo "== Installing $package ($name $version)"
$sudo dpkg -i "$package"
if [ "${KEEP_INSTALLED:-0}" != 1 ]; then
  trap '$sudo dpkg -r "$name" >/dev/null' EXIT
fi

for program in quillmere quillmere-cli; do
  path=/usr/bin/$program
  if [ ! -x "$path" ]; then
    fail "$path is not installed"
    continue
  fi
  # Every library the dependencies promised is there.
  if ldd "$path" | grep -q "not found"; then
    fail "$path misses libraries: $(ldd "$path" | grep "not found" | tr -s ' \t\n' ' ')"
  else
    pass "$path finds all its libraries"
  fi
done
for old_name in patcher patcher-cli; do
  [ ! -e /usr/bin/$old_name ] || fail "/usr/bin/$old_name is installed under the build target's name"
done

if output=$(quillmere-cli --version); then
  if [[ "$output" == *"$version"* ]]; then
    pass "quillmere-cli --version: $output"
  else
    fail "quillmere-cli --version says \"$output\", the package is $version"
  fi
else
  fail "quillmere-cli --version exits with $?"
fi
if output=$(quillmere-cli --help); then
  for command in info check apply; do
    [[ "$output" == *"$command"* ]] || fail "quillmere-cli --help does not list $command"
  done
  pass "quillmere-cli --help lists info, check and apply"
else
  fail "quillmere-cli --help exits with $?"
fi

status=0
quillmere-cli no-such-command >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] && pass "an unknown command exits with 2" || fail "an unknown command exits with $status, not 2"

entry=/usr/share/applications/quillmere.desktop
if [ ! -f "$entry" ]; then
  fail "$entry is not installed"
elif messages=$(desktop-file-validate "$entry" 2>&1) && [ -z "$messages" ]; then
  pass "desktop-file-validate $entry"
else
  fail "desktop-file-validate $entry: $messages"
fi
grep -qx "Exec=quillmere" "$entry" || fail "$entry does not start /usr/bin/quillmere"
for size in 16 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/quillmere.png
  if [ ! -f "$icon" ]; then
    fail "$icon is not installed"
  elif ! file -b "$icon" | grep -q "PNG image data, $size x $size"; then
    fail "$icon is not a $size x $size PNG: $(file -b "$icon")"
  fi
done
pass "icons in every size"

# Minimal container images tell dpkg to skip manual pages (path-exclude), so the page is looked
# for in the package first, and then in the installed system when dpkg kept it.
contents=$(dpkg-deb -c "$package")
for page in quillmere-cli quillmere; do
  member=./usr/share/man/man1/$page.1.gz
  if ! grep -q " $member\$" <<<"$contents"; then
    fail "the package holds no $member"
    continue
  fi
  unpacked=$(mktemp -d)
  dpkg-deb --fsys-tarfile "$package" | tar -x -C "$unpacked" "$member"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
             man --warnings -E UTF-8 -l -Tutf8 -Z "$unpacked/$member" 2>&1 >/dev/null || true)
  rm -rf "$unpacked"
  [ -z "$warnings" ] || fail "$page.1 has formatting warnings: $warnings"
  if [ -f /usr/share/man/man1/$page.1.gz ]; then
    located=$(man -w "$page" 2>/dev/null || true)
    [ "$located" = /usr/share/man/man1/$page.1.gz ] && pass "man -w $page: $located" ||
      fail "man -w $page gives \"$located\""
  else
    pass "$page.1 is in the package (this system does not install manual pages)"
  fi
done

# The documents, looked for in the package too (minimal images skip /usr/share/doc but the
# copyright files). The copyright file carries the notice of CLI11, which quillmere-cli includes.
for document in copyright changelog.gz README.md.gz docs/patcher.png docs/patcher-windows.png; do
  grep -q " ./usr/share/doc/quillmere/$document\$" <<<"$contents" || fail "the package holds no $document"
done
copyright=$(dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/quillmere/copyright)
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" <<<"$copyright" ||
  fail "the copyright file is not in Debian's machine-readable format"
grep -q "CLI11" <<<"$copyright" && pass "the copyright file names CLI11" || fail "the copyright file lacks CLI11"

if [ "$failures" -gt 0 ]; then
  echo "== $failures check(s) failed" >&2
  exit 1
fi
echo "== The package installs and works"
