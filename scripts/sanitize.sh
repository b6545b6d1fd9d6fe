#!/usr/bin/env bash
# The data and report tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (-O1, halting at the first fault), so that an overflow or a
# memory fault fails the run. Only those tests' targets are built, in a directory of their own.
# Expects the services of scripts/services.sh to be running (test.sh calls it).
#   scripts/sanitize.sh        BREVANE_ASAN_DIR chooses the build directory (default build-asan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BREVANE_ASAN_DIR:-$root/build-asan}
flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target brevane_data_report_tests -j "$(nproc)"
# Leaks are not what this run looks for (Qt keeps some allocations to the end on purpose).
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
# The tests of the libraries below the window, as tests/CMakeLists.txt names them.
ctest --test-dir "$build" -R "$(cat "$build/sanitized-tests.regex")" --output-on-failure -j "$(nproc)" \
  --timeout 900 || status=1
exit $status
