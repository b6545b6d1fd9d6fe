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

# What the zip ships from others, one line each: the file under licenses/, the component,
# its version, its licence, the installed Debian package whose copyright file is copied.
win_license_table() {
  deb_upstream() { dpkg-query -W -f='${Version}' "$1" | cut -d- -f1; }
  cat <<EOF
Qt.txt|Qt (Core, Gui, Widgets, Sql, PrintSupport and their plugins)|$qt_ver|LGPL-3.0 (also GPL-2.0/GPL-3.0)|libqt6core6
PostgreSQL-libpq.txt|libpq (PostgreSQL client library)|$pg_ver|PostgreSQL licence|libpq5
zint.txt|libzint (bar code encoder)|$zint_ver|BSD-3-Clause|libzint2.11
SQLite.txt|SQLite (built into the SQLite driver)|$(deb_upstream libsqlite3-0)|public domain|libsqlite3-0
GCC-runtime.txt|libgcc_s_seh-1.dll, libstdc++-6.dll (GCC run-time libraries)|$(deb_upstream gcc-mingw-w64-x86-64-posix-runtime)|GPL-3.0 with the GCC Runtime Library Exception|gcc-mingw-w64-x86-64-posix-runtime
mingw-w64.txt|libwinpthread-1.dll (MinGW-w64 winpthreads)|$(deb_upstream mingw-w64-x86-64-dev)|MIT and BSD-style|mingw-w64-x86-64-dev
Wine-wintab.txt|wintab.h and pktdef.h from Wine (compiled into the windows platform plugin)|$(deb_upstream libwine)|LGPL-2.1|libwine
EOF
}

# The licenses/ folder of the zip: each component's Debian copyright file, the common licence
# texts they refer to, and a README naming the exact Debian source packages. Made afresh for
# every zip from the installed packages, which must be the versions the cache was built from.
win_licenses() {
  local dir=$wbuild/licenses tmp=$wbuild/licenses.tmp file comp ver lic pkg src
  [ "$(dpkg-query -W -f='${source:Version}' libqt6core6)" = "$qt_deb" ] &&
    [ "$(dpkg-query -W -f='${source:Version}' libpq5)" = "$pg_deb" ] &&
    [ "$(dpkg-query -W -f='${source:Version}' libzint2.11)" = "$zint_deb" ] || {
    echo "the installed Qt, libpq or zint packages are not the versions the cache was built from" >&2
    return 1
  }
  rm -rf "$tmp"
  mkdir -p "$tmp"
  {
    echo "Brevane for Windows ships these components of other authors. Each file named here"
    echo "is the copyright file of the Debian package the component was built from; the"
    echo "licence texts they refer to are beside them. The complete source of each is the"
    echo "Debian source package named, at that version, in the Debian archive"
    echo "(https://deb.debian.org/debian, bookworm): apt-get source PACKAGE=VERSION"
    echo
  } >"$tmp/README.txt"
  while IFS='|' read -r file comp ver lic pkg; do
    [ -s "/usr/share/doc/$pkg/copyright" ] || {
      echo "no /usr/share/doc/$pkg/copyright (is $pkg installed?)" >&2
      return 1
    }
    cp "/usr/share/doc/$pkg/copyright" "$tmp/$file"
    src=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$pkg")
    printf '%s\n  version %s; licence: %s\n  file: %s; source: Debian source package %s\n\n' \
      "$comp" "$ver" "$lic" "$file" "$src" >>"$tmp/README.txt"
  done < <(win_license_table)
  for lic in LGPL-3 LGPL-2.1 GPL-2 GPL-3; do
    cp "/usr/share/common-licenses/$lic" "$tmp/$lic.txt"
  done
  sed -i 's/$/\r/' "$tmp/README.txt"
  rm -rf "$dir"
  mv "$tmp" "$dir"
}

win_configure() {
  mkdir -p "$wbuild"
  cmake -S "$root" -B "$wbuild" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DBREVANE_WIN_PREFIXES="$cache/qt;$cache/libpq;$zint_cache" \
    -DBREVANE_WIN_LICENSES="$wbuild/licenses" \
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
  win_licenses || return 1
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
      test -s made/TMP_TABLE.DB &&
      for f in README.txt LGPL-3.txt LGPL-2.1.txt GPL-2.txt GPL-3.txt $(win_license_table | cut -d'|' -f1); do
        test -s "licenses/$f" || {
          echo "the package has no licenses/$f" >&2
          exit 1
        }
      done
  ) || {
    rm -rf "$unpacked"
    echo "the unpacked package does not run its tools" >&2
    return 1
  }
  rm -rf "$unpacked"
  cp "$zip" "$root/"
  say "package: $root/$(basename "$zip") ($(du -k "$zip" | cut -f1) KB)"
}

# shellcheck source=scripts/windows-msi.sh
source "$root/scripts/windows-msi.sh"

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
msi) timed msi win_msi ;;
screenshot) timed screenshot win_screenshot ;;
ci)
  timed test-brevane win_test
  timed msi win_msi
  ;;
all)
  timed test-brevane win_test
  timed package-brevane win_package
  timed msi win_msi
  ;;
*) fail arguments "unknown mode '$mode' (all, deps, build, test, package, msi, screenshot, ci)" ;;
esac
say "done: ${times[*]}"
