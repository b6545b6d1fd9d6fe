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
  # Bar codes need libzint, which Debian does not build for MinGW: they print as their data.
  cmake -S "$root" -B "$wbuild" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DBREVANE_WIN_PREFIXES="$cache/qt;$cache/libpq" \
    -DCMAKE_BUILD_TYPE=Release -DBREVANE_BARCODES=OFF >"$wbuild.configure.log" 2>&1 || {
    tail -n 30 "$wbuild.configure.log" >&2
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
  local status=0
  (
    # shellcheck disable=SC1091
    source "$work/pg/env.sh"
    export TMPDIR=$work
    ctest --test-dir "$wbuild" --output-on-failure -j "$jobs" --timeout 600
  ) || status=1
  "$root/scripts/pg.sh" stop "$work/pg" || true
  WINEPREFIX=$wbuild/wineprefix /usr/lib/wine/wineserver -k 2>/dev/null || true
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
