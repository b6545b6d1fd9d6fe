#!/usr/bin/env bash
# Builds the Debian package brevane_<version>_amd64.deb into the clone, checks it with lintian
# (no error allowed), installs it with apt-get into a clean Debian 12 root (made once by
# debootstrap and kept under $BREVANE_DEB_ROOT_CACHE, default /var/cache/brevane-deb-root)
# and starts the program and its tools there; the package is purged again afterwards, so that
# the cached root stays clean. Idempotent, never prompts; as root or with sudo.
#   scripts/package-deb.sh [--screenshot FILE.png]   also a picture of the installed program
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BREVANE_BUILD_DIR:-$root/build}
export BREVANE_BUILD_DIR=$build
cache=${BREVANE_DEB_ROOT_CACHE:-/var/cache/brevane-deb-root}
chroot_dir=$cache/bookworm
shot=
[ "${1:-}" != --screenshot ] || shot=$(realpath -m "${2:?usage: $0 --screenshot FILE.png}")

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
step() { echo "== $*"; }

step "packages"
"$root/scripts/install-deps.sh"
need=()
for p in lintian debootstrap dpkg-dev fakeroot; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${need[@]}"
fi

step "build"
"$root/scripts/build.sh"
(cd "$build" && rm -rf _CPack_Packages && cpack -G DEB >/dev/null)
deb=$(ls "$build"/brevane_*_amd64.deb)
cp "$deb" "$root/"
deb=$root/$(basename "$deb")
echo "$(basename "$deb"): $(du -k "$deb" | cut -f1) KB"
contents=$(dpkg-deb -c "$deb")
for f in usr/bin/Brevane usr/bin/brevane-make-table usr/bin/brevane-template-check usr/bin/brevane-demo-data \
  usr/share/man/man1/Brevane.1.gz usr/share/applications/brevane.desktop usr/share/brevane/PLU_Listing.rtm \
  usr/share/brevane/brevane-guide.html; do
  grep -q " \./$f\$" <<<"$contents" || { echo "the package lacks /$f" >&2; exit 1; }
done

step "lintian"
# Errors fail the step; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian reports errors" >&2; exit 1; }

step "clean root"
if [ ! -x "$chroot_dir/usr/bin/apt-get" ]; then
  # The archive this machine's apt already uses.
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
  "${sudo[@]}" mkdir -p "$cache"
  "${sudo[@]}" rm -rf "$chroot_dir.new"
  "${sudo[@]}" debootstrap --variant=minbase bookworm "$chroot_dir.new" "${mirror:-http://deb.debian.org/debian}" >/dev/null
  "${sudo[@]}" mv "$chroot_dir.new" "$chroot_dir"
fi
"${sudo[@]}" cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
mountpoint -q "$chroot_dir/proc" || "${sudo[@]}" mount -t proc proc "$chroot_dir/proc"
x11=
cleanup() {
  [ -z "$x11" ] || "${sudo[@]}" umount "$chroot_dir/tmp/.X11-unix" 2>/dev/null || true
  "${sudo[@]}" chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q brevane >/dev/null 2>&1 || true
  "${sudo[@]}" chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get autoremove --purge -y -q >/dev/null 2>&1 || true
  "${sudo[@]}" rm -rf "$chroot_dir/tmp/brevane-check" "$chroot_dir/tmp/$(basename "$deb")"
  "${sudo[@]}" umount "$chroot_dir/proc" 2>/dev/null || true
}
trap cleanup EXIT

step "apt-get install ./$(basename "$deb")"
"${sudo[@]}" cp "$deb" "$chroot_dir/tmp/"
in_root() { "${sudo[@]}" chroot "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get update -q >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")" | tail -1

step "the program and its tools in the clean root"
in_root sh -ec '
  dir=/tmp/brevane-check
  rm -rf $dir && mkdir -p $dir/run && chmod 700 $dir/run
  export XDG_RUNTIME_DIR=$dir/run QT_QPA_PLATFORM=offscreen
  cd $dir
  brevane-make-table . >/dev/null
  brevane-demo-data --dir . --items 200 >/dev/null
  cp /usr/share/brevane/PLU_Listing.rtm .
  brevane-template-check PLU_Listing.rtm | tail -1
  brevane-template-check --pdf out.pdf --table . PLU_Listing.rtm >/dev/null && test -s out.pdf
  for page in Brevane brevane-make-table brevane-template-check brevane-demo-data; do
    man -w $page >/dev/null 2>&1 || test -f /usr/share/man/man1/$page.1.gz
  done
  # The window opens and keeps running until it is stopped.
  set +e
  BREVANE_ALIASES=$dir/aliases.ini timeout 3 Brevane
  status=$?
  set -e
  [ $status -eq 124 ] || { echo "Brevane stopped with status $status" >&2; exit 1; }
  echo "Brevane, brevane-make-table, brevane-template-check and brevane-demo-data run"
'

if [ -n "$shot" ]; then
  step "screenshot"
  # The installed program on the host's virtual X server, seen through its socket.
  "${sudo[@]}" mkdir -p "$chroot_dir/tmp/.X11-unix"
  xvfb-run -a -s '-screen 0 1280x800x24 -nolisten tcp' bash -c '
    chroot_dir=$1 shot=$2
    mount --bind /tmp/.X11-unix "$chroot_dir/tmp/.X11-unix"
    cp "$XAUTHORITY" "$chroot_dir/tmp/brevane-check/xauth"
    chroot "$chroot_dir" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY=$DISPLAY XAUTHORITY=/tmp/brevane-check/xauth \
      XDG_RUNTIME_DIR=/tmp/brevane-check/run \
      BREVANE_ALIASES=/tmp/brevane-check/aliases.ini sh -c "cd /tmp/brevane-check && exec Brevane" &
    program=$!
    for _ in $(seq 50); do sleep 0.2; xwd -name Brevane -silent -out "$shot.xwd" 2>/dev/null && break; done
    sleep 1
    xwd -name Brevane -silent -out "$shot.xwd"
    kill $program
    wait
    umount "$chroot_dir/tmp/.X11-unix"
    /usr/bin/convert "xwd:$shot.xwd" "png:$shot" && rm -f "$shot.xwd"
  ' bash "$chroot_dir" "$shot"
  echo "Saved $shot"
fi
echo "package check passed: $(basename "$deb")"
