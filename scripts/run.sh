#!/usr/bin/env bash
# Sets up, builds, installs Morvanel for this user and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# The services server (sync, pairing, sharing, gallery and the web host) on
# 127.0.0.1:18791, detached, unless something already listens there. It
# serves the assembled client as its app/.
if ! (exec 3<>/dev/tcp/127.0.0.1/18791) 2>/dev/null; then
  data="${LOCALAPPDATA:-${XDG_DATA_HOME:-$HOME/.local/share}}/Morvanel/services"
  mkdir -p "$data/web"
  rm -rf "$data/web/app.new"
  cp -r build/launcher/www-tree/www "$data/web/app.new"
  rm -rf "$data/web/app"
  mv "$data/web/app.new" "$data/web/app"
  setsid nohup build/server/morvanel-services --data "$data" >>"$data/services.log" 2>&1 </dev/null &
  echo "run: služby Morvanel na http://127.0.0.1:18791 (záznam: $data/services.log)"
fi
# Started from outside its install folder, the launcher installs itself,
# makes the desktop entries and starts the installed copy.
exec build/launcher/morvanel
