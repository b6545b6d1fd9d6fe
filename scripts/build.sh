#!/usr/bin/env bash
# Configures and builds the project into ${BREVANE_BUILD_DIR:-build}: every target, or only
# the targets named (scripts/build.sh Brevane brevane-make-table).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BREVANE_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
