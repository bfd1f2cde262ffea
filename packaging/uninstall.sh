#!/usr/bin/env bash
# Removes the files that `make install` (cmake --install) wrote, as the install manifest it left in
# the build folder lists them, then Quillmere's own folders (.../doc/quillmere) once empty. Shared
# folders (bin, man1, the icon theme's) stay. Usage: packaging/uninstall.sh MANIFEST
set -euo pipefail
manifest=${1:?usage: uninstall.sh MANIFEST}
if [ ! -f "$manifest" ]; then
  echo "uninstall: $manifest is missing: nothing was installed from this build (make install writes it)" >&2
  exit 1
fi

removed=0
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  # A file, or a link; never a folder, whatever now stands at that path.
  if [ -L "$file" ] || [ -f "$file" ]; then
    rm -f -- "$file"
    echo "Removed $file"
    removed=$((removed + 1))
  fi
  folder=$(dirname -- "$file")
  if [ "$(basename -- "$folder")" = quillmere ] && [ -d "$folder" ]; then
    rmdir --ignore-fail-on-non-empty -- "$folder"
  fi
done < "$manifest"
echo "Removed $removed files listed in $manifest."
