#!/usr/bin/env bash
# Brevane for 64-bit Windows, cross-built here from Debian's archive alone:
#   1. installs what is missing (MinGW-w64 posix, Wine, the build tools);
#   2. builds Qt, libpq and zint for the target from Debian's source packages into cache
#      directories outside the clone, keyed by their versions: once per machine, resumed
#      after a failed or partial step;
#   3. cross-builds Brevane, runs its test suite under Wine, writes the win64 zip and the
#      per-user installer (MSI), which it checks under Wine.
#
# Usage: scripts/windows.sh [all|deps|build|test|package|msi|screenshot|ci]   (default: all)
#   deps        only steps 1 and 2
#   build       deps, then the cross-build of Brevane
#   test        build, then the tests under Wine
#   package     build, then the zip
#   msi         build, then the MSI (wixl) and its check in a fresh Wine prefix: install, the
#               Start-menu entry on Xvfb (a search of demo data, a screenshot), upgrade, uninstall
#   all         deps, build, test, package, msi
#   screenshot  build, then docs/screenshot-windows.png (the window under Xvfb)
#   ci          build, test and msi when Qt and libpq are already in the cache; otherwise one
#               line saying why the Windows tier did not run, and success (CI's time limit
#               has no room for the Qt build)
#
# Environment:
#   BREVANE_WIN_CACHE    root of the cache (default /var/cache/brevane-win64)
#   BREVANE_WIN_JOBS     parallel jobs (default: the number of cores, at most 8)
#   BREVANE_WIN_BUILD    Brevane's build directory (default build-win64 in the clone)
#   BREVANE_WIN_CHECK=1  exit 0 if the cache is complete, 1 if not; build nothing
#
# Nothing is fetched from anywhere but Debian's archive, and nothing in /etc/apt changes:
# the source packages come through an apt configuration of our own under the cache root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-all}

triple=x86_64-w64-mingw32
# The target's Qt must be the version of the host tools (moc, uic, rcc) it uses.
qt_deb=${BREVANE_WIN_QT_DEB:-$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || echo 6.4.2+dfsg-10)}
# The security suite may list a newer postgresql-15 whose files are gone from the mirror:
# the last one known to download is pinned.
pg_deb=${BREVANE_WIN_PG_DEB:-15.18-0+deb12u1}
sqlite_deb=${BREVANE_WIN_SQLITE_DEB:-}
qt_ver=${qt_deb%%+*}
pg_ver=${pg_deb%%-*}

cache_root=${BREVANE_WIN_CACHE:-/var/cache/brevane-win64}
cache=$cache_root/qt$qt_ver-pq$pg_ver
work=$cache_root/work/qt$qt_ver-pq$pg_ver
aptdir=$cache_root/apt
jobs=${BREVANE_WIN_JOBS:-$(n=$(nproc); echo $((n > 8 ? 8 : n)))}
logdir=$cache_root/logs

wine64=/usr/lib/wine/wine64

say() { printf 'windows.sh: %s\n' "$*"; }
fail() {
  printf 'windows.sh: step "%s" failed: %s\n' "$1" "$2" >&2
  exit 1
}

# Runs one step once: its stamp marks it done, its log keeps its output.
# A failed step leaves no stamp, so the next run starts from it again.
step() {
  local name=$1
  shift
  local stamp=$cache/.stamps/$name
  [ -e "$stamp" ] && return 0
  mkdir -p "$cache/.stamps" "$logdir"
  local log=$logdir/$name.log
  say "$name ..."
  local t0=$SECONDS rc
  # A subshell outside any condition, so that set -e holds inside the step and its cd stays there.
  set +e
  (
    set -e
    "$@"
  ) >"$log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 25 "$log" >&2 || true
    fail "$name" "exit status $rc, see $log"
  fi
  say "$name done in $((SECONDS - t0)) s"
  date -u +%FT%TZ >"$stamp"
}

cache_complete() { [ -e "$cache/.stamps/install-qt" ] && [ -e "$cache/.stamps/install-libpq" ]; }

if [ "${BREVANE_WIN_CHECK:-0}" = 1 ]; then
  cache_complete && exit 0
  exit 1
fi

# ---------------------------------------------------------------- 1. host packages
need_packages() {
  local pkgs=(
    zbar-tools
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
    wine64 wine fonts-wine fonts-liberation2 fonts-liberation
    wixl msitools
    build-essential cmake ninja-build dpkg-dev tcl make perl xz-utils unzip
    qt6-base-dev qt6-base-dev-tools
    postgresql xvfb xauth x11-apps xdotool imagemagick
  )
  local missing=() p
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q >/dev/null || fail packages "apt-get update"
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" ||
    fail packages "apt-get install ${missing[*]}"
}

# ---------------------------------------------------------------- 2. Qt and libpq
# An apt configuration of our own: the system's Debian suites as deb and deb-src.
apt_private() {
  apt-get -o Dir::Etc::SourceList="$aptdir/sources.list" -o Dir::Etc::SourceParts="$aptdir/parts" \
    -o Dir::State::Lists="$aptdir/lists" -o Dir::Cache="$aptdir/cache" \
    -o APT::Sandbox::User=root -q "$@"
}

do_apt_sources() {
  mkdir -p "$aptdir/parts" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat >"$aptdir/sources.list.new" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
deb [signed-by=$keyring] http://deb.debian.org/debian bookworm main
EOF
  mv "$aptdir/sources.list.new" "$aptdir/sources.list"
  apt_private update
}

# Downloads a source package (apt resumes and checks every file's hash) and unpacks it
# into $2; unpacking goes to a temporary name first, so a half-unpacked tree never counts.
fetch_source() {
  local pkg=$1 dest=$2 dl=$work/dl
  mkdir -p "$dl"
  (cd "$dl" && apt_private source --download-only "$pkg")
  local name=${pkg%%=*} dsc
  if [ "$name" != "$pkg" ]; then
    local v=${pkg#*=}
    dsc=${name}_${v#*:}.dsc
  else
    dsc=$(cd "$dl" && ls -t "${name}"_*.dsc | head -n 1)
  fi
  rm -rf "$dest.tmp" "$dest"
  dpkg-source -x "$dl/$dsc" "$dest.tmp"
  mv "$dest.tmp" "$dest"
}

do_fetch_qt() { fetch_source "qt6-base=$qt_deb" "$work/qtbase"; }

do_fetch_postgresql() { fetch_source "postgresql-15=$pg_deb" "$work/postgresql"; }

# The dfsg tarball drops Qt's bundled SQLite: the same amalgamation is generated from
# Debian's sqlite3 source.
do_sqlite() {
  local pkg=sqlite3
  [ -n "$sqlite_deb" ] && pkg="sqlite3=$sqlite_deb"
  fetch_source "$pkg" "$work/sqlite3"
  (cd "$work/sqlite3" && ./configure --disable-tcl >/dev/null && make sqlite3.c)
  mkdir -p "$work/qtbase/src/3rdparty/sqlite"
  cp "$work/sqlite3/sqlite3.c" "$work/sqlite3/sqlite3.h" "$work/sqlite3/sqlite3ext.h" \
    "$work/qtbase/src/3rdparty/sqlite/"
}

# ... and the tablet headers the windows platform plugin includes: Wine's (LGPL) ones,
# taken from the libwine-dev package without installing it, over MinGW's <windows.h>.
do_wintab() {
  local dl=$work/dl/wine
  rm -rf "$dl"
  mkdir -p "$dl"
  (cd "$dl" && apt_private download libwine-dev)
  dpkg-deb -x "$dl"/libwine-dev_*.deb "$dl/x"
  local dir=$work/qtbase/src/3rdparty/wintab f src
  mkdir -p "$dir"
  for f in wintab.h pktdef.h; do
    src=$(find "$dl/x" -name "$f" -path '*windows*' | head -n 1)
    [ -n "$src" ] || {
      echo "libwine-dev has no $f"
      return 1
    }
    {
      echo "/* Wine's $f, with the Wine-only macros it uses defined for MinGW. */"
      echo '#include <windows.h>'
      echo '#ifndef WINELIB_NAME_AW'
      echo '# ifdef UNICODE'
      echo '#  define WINELIB_NAME_AW(func) func##W'
      echo '# else'
      echo '#  define WINELIB_NAME_AW(func) func##A'
      echo '# endif'
      echo '#endif'
      echo '#ifndef DECL_WINELIB_TYPE_AW'
      echo '# define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;'
      echo '#endif'
      echo '#ifndef API'
      echo '# define API WINAPI'
      echo '#endif'
      cat "$src"
    } >"$dir/$f"
  done
}

do_build_libpq() {
  local src=$work/postgresql
  cd "$src"
  [ -e config.status ] || ./configure --host=$triple CC=$triple-gcc-posix \
    --prefix="$cache/libpq" --without-readline --without-zlib --without-icu --without-openssl
  make -j"$jobs" -C src/interfaces/libpq
}

do_install_libpq() {
  cd "$work/postgresql"
  make -C src/include install
  make -C src/interfaces/libpq install
  test -e "$cache/libpq/bin/libpq.dll" || test -e "$cache/libpq/lib/libpq.dll"
}

do_toolchain() {
  mkdir -p "$cache"
  # The cache keeps the toolchain file it was built with: Qt's own toolchain refers to it.
  cp "$root/cmake/mingw-w64-x86_64.cmake" "$cache/toolchain.cmake"
}

do_configure_qt() {
  local b=$work/qtbase-build
  rm -rf "$b"
  mkdir -p "$b"
  cd "$b"
  local pq=$cache/libpq
  local pqlib=$pq/lib/libpq.a
  [ -e "$pqlib" ] || pqlib=$pq/lib/libpq.dll.a
  # The server headers' directory carries the major version (Debian's layout).
  local pqtype
  pqtype=$(dirname "$(dirname "$(find "$pq/include" -path '*/catalog/pg_type.h' | head -n 1)")")
  "$work/qtbase/configure" -prefix "$cache/qt" \
    -xplatform win32-g++ -qt-host-path /usr -release -shared \
    -nomake examples -nomake tests \
    -no-opengl -no-dbus -no-feature-vulkan -no-feature-network -no-feature-xml -no-feature-concurrent \
    -no-pkg-config -no-icu -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz \
    -qt-doubleconversion -sql-sqlite -qt-sqlite -sql-odbc -sql-psql \
    -no-sql-mysql -no-sql-ibase -no-sql-oci -no-sql-db2 \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DPostgreSQL_INCLUDE_DIR="$pq/include" -DPostgreSQL_TYPE_INCLUDE_DIR="$pqtype" \
    -DPostgreSQL_LIBRARY="$pqlib"
  grep -q 'QT_FEATURE_sql_psql:INTERNAL=ON' CMakeCache.txt || {
    echo "Qt's configure did not enable the PostgreSQL driver"
    return 1
  }
}

do_build_qt() { cmake --build "$work/qtbase-build" --parallel "$jobs"; }

do_install_qt() {
  cmake --install "$work/qtbase-build"
  test -e "$cache/qt/bin/Qt6Core.dll"
  test -e "$cache/qt/plugins/sqldrivers/qsqlpsql.dll"
}

# shellcheck source=scripts/windows-zint.sh
source "$root/scripts/windows-zint.sh"

deps() {
  need_packages
  mkdir -p "$cache_root"
  # One run at a time builds the cache; a second one waits for it.
  exec 9>"$cache_root/.lock"
  flock 9
  if cache_complete; then
    zint_deps
    flock -u 9
    return 0
  fi
  local t0=$SECONDS
  step toolchain do_toolchain
  step apt-sources do_apt_sources
  step fetch-qt do_fetch_qt
  step fetch-postgresql do_fetch_postgresql
  step sqlite do_sqlite
  step wintab do_wintab
  step build-libpq do_build_libpq
  step install-libpq do_install_libpq
  step configure-qt do_configure_qt
  step build-qt do_build_qt
  step install-qt do_install_qt
  # The build tree and the sources are not needed once Qt is installed (about 2 GB).
  [ "${BREVANE_WIN_KEEP_WORK:-0}" = 1 ] || rm -rf "$work"
  say "Qt $qt_ver and libpq $pg_ver for Windows are in $cache ($((SECONDS - t0)) s)"
  zint_deps
  flock -u 9
}

if [ "$mode" = ci ]; then
  if ! cache_complete; then
    say "the Windows tier was not run: no cross-built Qt $qt_ver and libpq $pg_ver in $cache (scripts/windows.sh deps builds them, about 35 minutes on 2 cores)"
    exit 0
  fi
  mode=ci
fi

case $mode in
deps) deps ;;
*)
  deps
  # shellcheck source=scripts/windows-brevane.sh
  source "$root/scripts/windows-brevane.sh"
  ;;
esac
