#!/usr/bin/env bash
# Installs what is missing, builds, prepares a demo directory on the embedded default
# (SQLite databases with generated data, a working table, the listing template and an alias
# file) and starts the program there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BREVANE_BUILD_DIR:-$root/build}
export BREVANE_BUILD_DIR=$build
demo=${BREVANE_DEMO_DIR:-$root/demo}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

mkdir -p "$demo"
[ -f "$demo/TMP_TABLE.DB" ] || "$build/tools/brevane-make-table" "$demo"
[ -f "$demo/aliases.ini" ] || "$build/tools/brevane-demo-data" --dir "$demo" --items "${BREVANE_DEMO_ITEMS:-2000}"
cp "$root/resources/PLU_Listing.rtm" "$demo/PLU_Listing.rtm"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "The demo is ready in $demo, but there is no display to show the window on."
  echo "Run it under a virtual X server instead:  xvfb-run -a -s '-screen 0 1280x800x24' $0"
  exit 0
fi
cd "$demo"
export BREVANE_ALIASES="$demo/aliases.ini"
exec "$build/src/app/Brevane"
