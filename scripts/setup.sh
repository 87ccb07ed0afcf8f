#!/usr/bin/env bash
# Every set-up step on a fresh Debian 12 machine: Debian packages, npm
# packages and the vendored library files. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  nodejs npm
  libboost-dev nlohmann-json3-dev zlib1g-dev libgcrypt20-dev libssl-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  chromium xvfb xauth faketime
  nginx wrk python3
  libsqlite3-dev libpq-dev postgresql
  g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev libz-mingw-w64-dev wine64 wine openssl
  prusa-slicer openscad
  zip unzip
  python3-cffi python3-greenlet python3-jinja2 python3-serial python3-markupsafe gcc
  python3-ezdxf openscad-testing-data
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from elsewhere than Debian; keep it when it is there.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages, exactly as locked; again only when the lock changed.
stamp=node_modules/.morvanel-lock
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi

node tools/vendor.mjs
