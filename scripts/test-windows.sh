#!/usr/bin/env bash
# Builds the Windows launcher (scripts/build-windows.sh) and runs its tests
# under wine in a throwaway prefix: the cross-built GoogleTest suite, the
# uninstall entry read back with "reg query", a good update fetched through
# WinHTTP from a host of a trusted test authority, and the HTTP tests of
# test/http/server.test.js against Morvanel.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${MORVANEL_WIN_BUILD:-build-win}
MORVANEL_WIN_BUILD=$BUILD bash scripts/build-windows.sh

work=$(mktemp -d /tmp/morvanel-wine-XXXXXX)
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers (they would be downloaded), no display: a
# message box must never wait for a click.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
standin=""
cleanup() {
  [[ -n $standin ]] && kill "$standin" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== wine prefix"
wine wineboot -i >/dev/null 2>&1
wineserver -w

# The update host's stand-in over HTTPS on loopback, with a certificate of
# its own authority: wine trusts only the host's authorities, so the client
# must refuse it.
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/server.key" -out "$tls/server.pem" -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
node test/support/https-stand-in.mjs "$tls/server.key" "$tls/server.pem" >"$tls/port" &
standin=$!
for _ in $(seq 100); do [[ -s $tls/port ]] && break; sleep 0.1; done
export MORVANEL_TEST_HTTPS="https://localhost:$(head -n1 "$tls/port")"
MORVANEL_EXE=$(winepath -w "$BUILD/launcher/Morvanel.exe")
# Signature vectors from the independent implementations, as in the native build.
node test/support/make-sig-vectors.mjs "$work/sig-vectors" >/dev/null
MORVANEL_SIG_VECTORS=$(winepath -w "$work/sig-vectors")
export MORVANEL_EXE MORVANEL_SIG_VECTORS

echo "== launcher tests under wine"
wine "$BUILD/launcher/tests/launcher_tests.exe" --gtest_brief=1

echo "== uninstall entry read back with reg query"
entry=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plaxitor' | tr -d '\r')
for value in DisplayName DisplayVersion Publisher DisplayIcon InstallLocation UninstallString URLInfoAbout NoModify NoRepair EstimatedSize; do
  grep -Eq "^ +$value +REG_(SZ|DWORD) " <<<"$entry" || { echo "$value missing from the uninstall entry:"; echo "$entry"; exit 1; }
done
grep -Eq '^ +EstimatedSize +REG_DWORD +0x8711$' <<<"$entry" || { echo "EstimatedSize is not 34577:"; echo "$entry"; exit 1; }

# wine trusts the authorities of the host's bundle file as it was when the
# prefix was made. In a mount namespace of its own, that file is replaced (a
# bind mount) by a copy with the test authority of the update host's stand-in
# appended, and a second prefix is made there: nothing outside changes.
trusted_update() {
  set -euo pipefail
  mount --make-rprivate /
  local dir="$work/trusted"
  mkdir -p "$dir"
  export WINEPREFIX="$dir/prefix"
  node test/support/serve-update.mjs >"$dir/host" &
  update_host=$!
  trap 'kill "$update_host" 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
  trap 'exit 1' TERM INT
  for _ in $(seq 300); do grep -qx ready "$dir/host" && break; sleep 0.1; done
  grep -qx ready "$dir/host" || { echo "the update host's stand-in did not start"; exit 1; }
  local line
  while read -r line; do [[ $line == ready ]] || export "$line"; done <"$dir/host"
  cat /etc/ssl/certs/ca-certificates.crt "$MORVANEL_TEST_UPDATE_CA" >"$dir/ca-certificates.crt"
  mount --bind "$dir/ca-certificates.crt" /etc/ssl/certs/ca-certificates.crt
  wine wineboot -i >/dev/null 2>&1
  wineserver -w
  local out
  out=$(wine "$BUILD/launcher/tests/launcher_tests.exe" --gtest_brief=1 --gtest_filter='*.WinHttpBringsAGoodUpdateIntoNext' 2>&1) ||
    { echo "$out"; exit 1; }
  echo "$out"
  grep -q 'PASSED  \] 1 test' <<<"$out" && ! grep -q SKIPPED <<<"$out"
}
echo "== a good update through WinHTTP from a host of a trusted test authority"
work=$work BUILD=$BUILD timeout -k 10 300 unshare -m bash -c "$(declare -f trusted_update); trusted_update"

echo "== HTTP tests of Morvanel.exe under wine"
MORVANEL_WINE=1 MORVANEL_BINARY="$PWD/$BUILD/launcher/Morvanel.exe" \
  MORVANEL_WINE_BROWSER="$PWD/$BUILD/launcher/tests/stand_in_browser.exe" \
  node --test --test-concurrency=1 test/http/server.test.js
