#!/usr/bin/env bash
# Installs what is missing, builds what the demo runs, prepares a demo directory on the
# embedded default (SQLite databases with generated data, a working table, the listing
# template and an alias file) and starts the program there.
#   scripts/demo.sh                      start the program on the display
#   scripts/demo.sh --screenshot FILE    start it on a virtual screen (Xvfb, 1280x800), save a
#                                        PNG of the window to FILE and stop it again
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BREVANE_BUILD_DIR:-$root/build}
export BREVANE_BUILD_DIR=$build
demo=${BREVANE_DEMO_DIR:-$root/demo}

shot=
if [ "${1:-}" = --screenshot ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 --screenshot FILE.png" >&2; exit 2; }
  shot=$(realpath -m "$2")
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [[ "${QT_QPA_PLATFORM:-}" != offscreen* ]]; then
  # Said before anything is installed or built, so that nobody waits for a window.
  echo "There is no display to show the window on: the demo is prepared in $demo, not started."
  echo "To see it, run it under a virtual X server:  xvfb-run -a -s '-screen 0 1280x800x24' $0"
  echo "or take a picture of it there:               $0 --screenshot brevane.png"
  nodisplay=1
fi

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" Brevane brevane-make-table brevane-demo-data

mkdir -p "$demo"
[ -f "$demo/TMP_TABLE.DB" ] || "$build/tools/brevane-make-table" "$demo" >/dev/null
[ -f "$demo/aliases.ini" ] || "$build/tools/brevane-demo-data" --dir "$demo" --items "${BREVANE_DEMO_ITEMS:-2000}"
cp "$root/resources/PLU_Listing.rtm" "$demo/PLU_Listing.rtm"
[ -z "${nodisplay:-}" ] || exit 0

# Qt wants a private runtime directory; a session without one gets one in the demo directory.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$demo/.runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi
cd "$demo"
export BREVANE_ALIASES="$demo/aliases.ini"
if [ -z "$shot" ]; then
  exec "$build/src/app/Brevane"
fi

# The window, as the X server shows it, once it has been mapped (xwd finds it by its title).
xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
  "$1" & program=$!
  for _ in $(seq 50); do
    sleep 0.2
    if xwd -name Brevane -silent -out "$2.xwd" 2>/dev/null; then break; fi
  done
  sleep 1 # the first paint
  xwd -name Brevane -silent -out "$2.xwd"
  kill $program
  /usr/bin/convert "xwd:$2.xwd" "png:$2" && rm -f "$2.xwd"
' bash "$build/src/app/Brevane" "$shot"
echo "Saved $shot"
