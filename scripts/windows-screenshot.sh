# Sourced by windows-brevane.sh: the Windows build's window after a search of the demo data,
# drawn by the windows platform under Wine on Xvfb, saved as docs/screenshot-windows.png.
# Expects wbuild, root, start_xvfb and stop_wineservers.

shot_work=$(mktemp -d /tmp/brevane-winshot.XXXXXX)
demo=$shot_work/demo
mkdir -p "$demo"
run=$wbuild/wine-run.sh
(
  cd "$demo"
  "$run" "$wbuild/tools/brevane-make-table.exe" . >/dev/null
  "$run" "$wbuild/tools/brevane-demo-data.exe" --dir . --items "${BREVANE_DEMO_ITEMS:-2000}" >/dev/null
) || {
  rm -rf "$shot_work"
  echo "the demo data could not be made" >&2
  return 1
}
cp "$root/resources/PLU_Listing.rtm" "$demo/"

xvfb_pid=
display=
start_xvfb "$shot_work" 1280x800x24 || {
  rm -rf "$shot_work"
  return 1
}
stop_wineservers
shot_status=0
(
  export DISPLAY=$display
  cd "$demo"
  export BREVANE_ALIASES=aliases.ini QT_QPA_PLATFORM=windows
  "$run" "$wbuild/src/app/Brevane.exe" &
  program=$!
  # The window appears by its title; then Search is pressed where the form puts it.
  window=
  for _ in $(seq 100); do
    sleep 0.3
    window=$(xdotool search --name '^Brevane$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  done
  [ -n "$window" ] || {
    echo "the window did not appear" >&2
    kill $program
    exit 1
  }
  sleep 2
  # btnSearch: (435, 15) in GroupBox1 at (8, 8), 110 x 42.
  xdotool mousemove --window "$window" 498 44 click 1
  sleep 4
  xwd -id "$window" -silent -out "$shot_work/window.xwd"
  kill $program 2>/dev/null || true
  /usr/bin/convert "xwd:$shot_work/window.xwd" "png:$root/docs/screenshot-windows.png"
) || shot_status=1
stop_wineservers
kill "$xvfb_pid" 2>/dev/null || true
rm -rf "$shot_work"
[ $shot_status -eq 0 ] && say "screenshot: $root/docs/screenshot-windows.png"
return $shot_status
