# Sourced by windows.sh once Qt and libpq are in the cache: cross-builds Brevane, runs its
# tests under Wine, writes the zip, takes the screenshot. Expects root, cache, mode, jobs,
# say and fail from windows.sh.

wbuild=${BREVANE_WIN_BUILD:-$root/build-win64}
wine64=/usr/lib/wine/wine64
times=()

timed() {
  local name=$1 t0=$SECONDS
  shift
  "$@" || fail "$name" "see the output above"
  times+=("$name: $((SECONDS - t0)) s")
}

win_configure() {
  mkdir -p "$wbuild"
  cmake -S "$root" -B "$wbuild" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DBREVANE_WIN_PREFIXES="$cache/qt;$cache/libpq;$zint_cache" \
    -DCMAKE_BUILD_TYPE=Release -DBREVANE_BARCODES=ON >"$wbuild/configure.log" 2>&1 || {
    tail -n 30 "$wbuild/configure.log" >&2
    return 1
  }
}

win_build() {
  win_wine_check || return 1
  cmake --build "$wbuild" --parallel "$jobs"
}

# Wine must start before anything runs under it (the build runs brevane-make-table).
win_wine_check() {
  [ -x "$wine64" ] || {
    echo "no $wine64 (package wine64)" >&2
    return 1
  }
  "$wbuild/wine-run.sh" cmd /c exit 0 || {
    echo "Wine cannot start (prefix $wbuild/wineprefix)" >&2
    return 1
  }
}

# A wineserver started without a display keeps its windows off X: every prefix's server
# stops before and after a run under Xvfb.
stop_wineservers() {
  local prefix
  for prefix in "$wbuild"/wineprefix*/; do
    [ -d "$prefix" ] && WINEPREFIX=${prefix%/} /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
}

# Starts Xvfb on a free display with screen $2; sets xvfb_pid and display.
start_xvfb() {
  local dir=$1 screen=$2
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local i
  for i in $(seq 50); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  [ -s "$dir/display" ] || {
    echo "Xvfb did not start" >&2
    return 1
  }
  display=:$(cat "$dir/display")
}

win_test() {
  local work
  work=$(mktemp -d /tmp/brevane-win.XXXXXX)
  chmod 755 "$work"
  # The Windows libpq has no unix sockets: the throwaway server listens on 127.0.0.1.
  "$root/scripts/pg.sh" start "$work/pg" tcp || {
    rm -rf "$work"
    echo "the throwaway PostgreSQL did not start" >&2
    return 1
  }
  # Window, grid and report tests run on minimal:enable_fonts (wine-run.sh): GDI's fonts,
  # no display. (The windows platform on Xvfb works too, but is slow and flaky when many
  # tests share one X server.)
  local status=0
  (
    # shellcheck disable=SC1091
    source "$work/pg/env.sh"
    unset DISPLAY
    stop_wineservers
    ctest --test-dir "$wbuild" --output-on-failure -j "$jobs" --timeout 600
  ) || status=1
  stop_wineservers
  "$root/scripts/pg.sh" stop "$work/pg" || true
  rm -rf "$work"
  return $status
}

win_package() {
  (cd "$wbuild" && cpack -G ZIP >cpack.log 2>&1) || {
    tail -n 20 "$wbuild/cpack.log" >&2
    return 1
  }
  local zip
  zip=$(ls "$wbuild"/Brevane-*-win64.zip)
  # The unpacked folder on its own (no build tree on the DLL path): its tools start, find
  # their plugins through qt.conf, read the template and make a working table.
  local unpacked
  unpacked=$(mktemp -d /tmp/brevane-winzip.XXXXXX)
  (
    cd "$unpacked" && unzip -q "$zip" && cd Brevane-*-win64 &&
      WINEPREFIX=$wbuild/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEQT_FORCE_STDERR_LOGGING=1 \
        "$wine64" brevane-template-check.exe PLU_Listing.rtm | grep -q '1 loaded, 0 failed' &&
      mkdir made && WINEPREFIX=$wbuild/wineprefix WINEDEBUG=-all "$wine64" brevane-make-table.exe made >/dev/null &&
      test -s made/TMP_TABLE.DB
  ) || {
    rm -rf "$unpacked"
    echo "the unpacked package does not run its tools" >&2
    return 1
  }
  rm -rf "$unpacked"
  cp "$zip" "$root/"
  say "package: $root/$(basename "$zip") ($(du -k "$zip" | cut -f1) KB)"
}

win_screenshot() {
  # shellcheck source=scripts/windows-screenshot.sh
  source "$root/scripts/windows-screenshot.sh"
}

timed configure-brevane win_configure
timed build-brevane win_build
case $mode in
build) ;;
test) timed test-brevane win_test ;;
package) timed package-brevane win_package ;;
screenshot) timed screenshot win_screenshot ;;
all)
  timed test-brevane win_test
  timed package-brevane win_package
  ;;
*) fail arguments "unknown mode '$mode' (all, deps, build, test, package, screenshot)" ;;
esac
say "done: ${times[*]}"
