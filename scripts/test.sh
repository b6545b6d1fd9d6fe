#!/usr/bin/env bash
# The whole test suite from a fresh clone: installs what is missing, builds, starts throwaway
# PostgreSQL, MariaDB and Firebird servers and a private ODBC configuration, runs every test
# (the data tests on all six engine tiers), runs the data and report tests again in a
# sanitizer build, fuzzes the template reader for a bounded time,
# and stops what it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The tests' MariaDB need not wait for the disk at each commit (the benchmarks' does).
export BREVANE_MY_FAST=${BREVANE_MY_FAST:-1}
# The statement order test reads what the server received from its general query log.
export BREVANE_MY_GENERAL_LOG=${BREVANE_MY_GENERAL_LOG:-1}
# A full disk fails the build and the test servers in ways that read as faults of the code:
# said here first. A run takes about 6 GB beside the clone (its four build trees) and the
# servers' data under the temporary directory.
for place in "$root" "${TMPDIR:-/tmp}"; do
  free_kb=$(df -Pk "$place" | awk 'NR == 2 { print $4 }')
  if [ "$free_kb" -lt $((4 * 1024 * 1024)) ]; then
    echo "test.sh: only $((free_kb / 1024)) MB free on the disk of $place; the run needs about 6 GB" >&2
    exit 1
  elif [ "$free_kb" -lt $((8 * 1024 * 1024)) ]; then
    echo "test.sh: warning: only $((free_kb / 1024)) MB free on the disk of $place; the run needs about 6 GB" >&2
  fi
done

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"

status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 || status=1

# The data and report tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
if [ "${BREVANE_SANITIZE:-1}" != 0 ]; then
  "$root/scripts/sanitize.sh" || status=1
fi

if [ -x "$root/scripts/fuzz.sh" ]; then
  "$root/scripts/fuzz.sh" "${BREVANE_FUZZ_SECONDS:-60}" || status=1
fi
exit $status
