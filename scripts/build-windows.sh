#!/usr/bin/env bash
# Cross-builds the Windows launcher with mingw-w64 into build-win/:
# build-win/launcher/Morvanel.exe, and with it the cross-built test programs
# (build-win/launcher/tests/launcher_tests.exe, stand_in_browser.exe).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${MORVANEL_WIN_BUILD:-build-win}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$BUILD" --target morvanel launcher_tests stand_in_browser

# Nothing but Windows' own DLLs may be needed at run time, and the loader
# must find each of them in System32 whatever lies beside the executable (a
# downloaded installer shares the Downloads folder with anything): only
# KnownDLLs are imported. WinHTTP is loaded at run time from System32, and
# mswsock.dll is delay-loaded (after start-up has limited DLLs to System32).
exe="$BUILD/launcher/Morvanel.exe"
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
dlls=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" | sort -u)
for dll in $dlls; do
  case "$dll" in
    kernel32.dll|user32.dll|advapi32.dll|shell32.dll|ws2_32.dll|msvcrt.dll|ole32.dll|gdi32.dll|rpcrt4.dll|sechost.dll|api-ms-win-*.dll) ;;
    *) echo "build-windows: $exe imports $dll, which the loader may take from beside the executable" >&2; exit 1 ;;
  esac
done
grep -aqi 'mswsock\.dll' "$exe" || { echo "build-windows: $exe has no delay-load entry for mswsock.dll" >&2; exit 1; }
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || { echo "build-windows: $exe is not a GUI program" >&2; exit 1; }
echo "build-windows: $exe ($(stat -c %s "$exe") bytes; DLLs: $(echo $dlls | tr '\n' ' '))"
