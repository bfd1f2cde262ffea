#!/usr/bin/env bash
# Builds wxWidgets for 64-bit Windows with MinGW-w64, as static MSW libraries, from Debian's own
# source packages: zlib and libpng first (Debian's wxWidgets source has its bundled copies removed),
# then wxWidgets with only the parts the dialog uses. The result goes into a cache outside the tree,
# keyed by the three source versions, so a machine builds it once.
#
# Prints the install prefix, alone, on its standard output (the rest goes to standard error);
# `PREFIX/bin/wx-config` is the one to use.
# Environment: QUILL_CACHE (default ~/.cache/quillmere), JOBS (default: number of cores).
set -euo pipefail

host=x86_64-w64-mingw32
cache=${QUILL_CACHE:-$HOME/.cache/quillmere}
jobs=${JOBS:-$(nproc)}
sudo=$([ "$(id -u)" = 0 ] || echo sudo)

log() { echo "build-wx-mingw: $*" >&2; }

# apt-get source needs deb-src entries. Add them for the Debian suites already configured, once.
deb_src_list=/etc/apt/sources.list.d/quillmere-deb-src.sources
ensure_deb_src() {
  if apt-cache showsrc wxwidgets3.2 2>/dev/null | grep -q '^Version:'; then return; fi
  log "adding deb-src entries for the configured Debian suites to $deb_src_list"
  local entries=""
  # deb822 files: every stanza of type deb from a Debian mirror, as deb-src.
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && [ "$file" != "$deb_src_list" ] || continue
    entries+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*debian/ && !/deb-src/ {
        sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file")$'\n'
  done
  # One-line format: "deb URI SUITE COMPONENTS" becomes "deb-src URI SUITE COMPONENTS".
  if [ -f /etc/apt/sources.list ]; then
    while read -r type rest; do
      [ "$type" = deb ] || continue
      set -- $rest
      [[ $1 == \[* ]] && shift
      case $1 in *debian*) ;; *) continue ;; esac
      local uri=$1 suite=$2; shift 2
      entries+=$'Types: deb-src\nURIs: '"$uri"$'\nSuites: '"$suite"$'\nComponents: '"$*"$'\n\n'
    done < /etc/apt/sources.list
  fi
  if [ -z "${entries//[$'\n']/}" ]; then
    log "no Debian suite found in the apt sources"; exit 1
  fi
  printf '%s' "$entries" | $sudo tee "$deb_src_list" >/dev/null
  $sudo apt-get update -qq
}

# The versions apt knows for a source package, newest first. The security suite's source
# packages may not be downloadable, so each is tried in turn.
source_versions() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -u -r -V
}

# Unpacks a source package into the current folder and prints the folder it made.
fetch_source() {
  local package=$1 version
  for version in $(source_versions "$package"); do
    if apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1; then
      local dsc
      dsc=$(ls "${package}"_*.dsc | head -n 1)
      dpkg-source -x "$dsc" >/dev/null
      echo "$package $version" >> built-versions
      ls -d "$(sed -n 's/^Source: //p' "$dsc")"-*/ | head -n 1
      return
    fi
    rm -f "${package}"_*
    log "$package $version could not be downloaded; trying the next version"
  done
  log "no version of $package could be downloaded"; exit 1
}

for tool in ${host}-gcc-posix ${host}-g++-posix ${host}-ar ${host}-ranlib apt-get dpkg-source; do
  command -v "$tool" >/dev/null || { log "$tool is missing"; exit 1; }
done

ensure_deb_src
wx_version=$(source_versions wxwidgets3.2 | head -n 1)
zlib_version=$(source_versions zlib | head -n 1)
png_version=$(source_versions libpng1.6 | head -n 1)
key=$(printf 'wx%s-zlib%s-png%s' "$wx_version" "$zlib_version" "$png_version" | tr ':+~' '___')
prefix=$cache/wx-mingw/$key
if [ -f "$prefix/.complete" ]; then
  log "cached in $prefix"
  echo "$prefix"
  exit 0
fi

log "building into $prefix"
rm -rf "$prefix"
mkdir -p "$cache"
work=$(mktemp -d "$cache/wx-mingw-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

export CC=${host}-gcc-posix CXX=${host}-g++-posix AR=${host}-ar RANLIB=${host}-ranlib
export CFLAGS="-O2" CXXFLAGS="-O2"

log "zlib"
zlib_dir=$(fetch_source zlib)
(cd "$zlib_dir" && ./configure --static --prefix="$prefix" >/dev/null && make -j"$jobs" libz.a >/dev/null \
  && make install >/dev/null)

log "libpng"
png_dir=$(fetch_source libpng1.6)
(cd "$png_dir" && ./configure --host=$host --prefix="$prefix" --disable-shared \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" >/dev/null \
  && make -j"$jobs" >/dev/null && make install >/dev/null)

log "wxWidgets (the long part)"
wx_dir=$(fetch_source wxwidgets3.2)
mkdir -p "$wx_dir/build-msw"
(cd "$wx_dir/build-msw" && ../configure --host=$host --prefix="$prefix" --with-msw --disable-shared \
    --with-zlib=sys --with-libpng=sys --without-libjpeg --without-libtiff --without-expat \
    --without-libxpm --with-regex=builtin --without-opengl \
    --disable-webview --disable-mediactrl --disable-xrc --disable-html --disable-richtext \
    --disable-stc --disable-aui --disable-propgrid --disable-ribbon \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" >/dev/null \
  && make -j"$jobs" >/dev/null && make install >/dev/null)

# The versions actually built (the key names the newest that apt knows).
cp built-versions "$prefix/.complete"
log "done"
echo "$prefix"
