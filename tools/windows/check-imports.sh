#!/usr/bin/env bash
# Fails unless each given Windows program imports only DLLs that come with Windows itself, so that
# the programs run from the zip with nothing installed beside them.
set -euo pipefail
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# The system's own DLLs that a static MinGW-w64 and wxWidgets program may use.
allowed=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll gdiplus.dll imm32.dll kernel32.dll msimg32.dll
 msvcrt.dll ole32.dll oleacc.dll oleaut32.dll rpcrt4.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll
 version.dll winhttp.dll winmm.dll winspool.drv ws2_32.dll uuid.dll dwmapi.dll bcrypt.dll "
allowed=" $(echo $allowed) "  # one line, a space around each name

status=0
for program in "$@"; do
  imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  for dll in $imports; do
    if [[ $allowed != *" $dll "* && $dll != api-ms-win-* ]]; then
      echo "$program imports $dll, which Windows does not provide" >&2
      status=1
    fi
  done
  echo "$(basename "$program"): imports $(echo $imports)"
done
exit $status
