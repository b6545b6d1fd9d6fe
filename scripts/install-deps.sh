#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the benchmarks need.
# Idempotent: asks apt only for what is missing; never prompts.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libqt6sql6-mysql libqt6sql6-ibase
  postgresql mariadb-server mariadb-client firebird3.0-server firebird3.0-utils
  galera-4 rsync haproxy
  unixodbc odbc-postgresql odbc-mariadb libmariadb-dev firebird-dev iproute2
  clang libclang-rt-dev
  sqlite3 libsqlite3-dev libpq-dev poppler-utils fonts-liberation2 fonts-liberation fonts-dejavu-core fonts-wqy-microhei
  libzint-dev zbar-tools
  xvfb xauth x11-apps imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
