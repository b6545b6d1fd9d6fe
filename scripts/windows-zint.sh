# Sourced by windows.sh after the Qt and libpq cache: libzint, the bar code encoder, built
# for the target from Debian's zint source package (the core library only, as a DLL: no PNG,
# no Qt front end, no command-line tool). It has a cache directory of its own, keyed by
# zint's version, so that adding or updating it never rebuilds Qt. Expects cache_root,
# logdir, jobs, step, say, fetch_source and apt_private from windows.sh.

zint_deb=${BREVANE_WIN_ZINT_DEB:-2.11.1-1}
zint_ver=${zint_deb%%-*}
zint_cache=$cache_root/zint$zint_ver

zint_complete() { [ -e "$zint_cache/.stamps/install-zint" ]; }

do_fetch_zint() { fetch_source "zint=$zint_deb" "$work/zint"; }

do_build_zint() {
  local b=$work/zint-build
  rm -rf "$b"
  # Only the library's target is built: the front ends would need getopt, PNG and Qt.
  cmake -S "$work/zint" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZINT_USE_PNG=OFF -DZINT_USE_QT=OFF -DZINT_STATIC=OFF
  cmake --build "$b" --parallel "$jobs" --target zint
}

# zint's own install rules also put a CMake module into the host's CMake: the three files the
# build needs are copied in its place.
do_install_zint() {
  local b=$work/zint-build dll
  dll=$(find "$b" -name 'libzint*.dll' | head -n 1)
  [ -n "$dll" ] || {
    echo "the build made no libzint DLL"
    return 1
  }
  rm -rf "$zint_cache/bin" "$zint_cache/lib" "$zint_cache/include"
  mkdir -p "$zint_cache/bin" "$zint_cache/lib" "$zint_cache/include"
  /usr/bin/x86_64-w64-mingw32-strip --strip-unneeded -o "$zint_cache/bin/$(basename "$dll")" "$dll"
  cp "$b/backend/libzint.dll.a" "$zint_cache/lib/"
  cp "$work/zint/backend/zint.h" "$zint_cache/include/"
}

zint_deps() {
  zint_complete && return 0
  # step() and fetch_source() keep their stamps in $cache and their trees in $work: here
  # zint's own.
  local cache=$zint_cache work=$cache_root/work/zint$zint_ver t0=$SECONDS
  [ -e "$aptdir/sources.list" ] || step apt-sources do_apt_sources
  step fetch-zint do_fetch_zint
  step build-zint do_build_zint
  step install-zint do_install_zint
  [ "${BREVANE_WIN_KEEP_WORK:-0}" = 1 ] || rm -rf "$work"
  say "zint $zint_ver for Windows is in $zint_cache ($((SECONDS - t0)) s)"
}
