#!/usr/bin/env bash
# Removes the files that `make install` (cmake --install) wrote, as the install manifest it left in
# the build folder lists them, then Quillmere's own folders (.../doc/quillmere) once empty, and the
# folders the install made (noted beside the manifest: install_folders_made.txt) once empty.
# Folders that were there before the install (bin, man1, the icon theme's) stay, and so does any
# folder that holds something else. Usage: packaging/uninstall.sh MANIFEST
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
  # Quillmere's own folders (.../doc/quillmere and the folders in it), once empty.
  folder=$(dirname -- "$file")
  while [[ $folder == */quillmere || $folder == */quillmere/* ]]; do
    [ -d "$folder" ] && [ ! -L "$folder" ] && rmdir --ignore-fail-on-non-empty -- "$folder"
    [[ $folder == */quillmere ]] && break
    folder=$(dirname -- "$folder")
  done
done < "$manifest"

# install_manifest.txt -> install_folders_made.txt; install_manifest_X.txt -> install_folders_made_X.txt
made_list=$(dirname -- "$manifest")/$(basename -- "$manifest" | sed 's/^install_manifest/install_folders_made/')
if [ -f "$made_list" ]; then
  # The deepest first, so that a folder's own folders are gone before it is tried.
  while IFS= read -r folder; do
    [ -n "$folder" ] && [ -d "$folder" ] && [ ! -L "$folder" ] || continue
    rmdir -- "$folder" 2>/dev/null && echo "Removed the folder $folder" || true
  done < <(awk '{ print length($0) "\t" $0 }' "$made_list" | sort -rn | cut -f 2-)
  rm -f -- "$made_list"
fi
echo "Removed $removed files listed in $manifest."
