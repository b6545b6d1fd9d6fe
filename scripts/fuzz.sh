#!/usr/bin/env bash
# Builds the template reader's (and mapping's) fuzz target (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for a bounded time over a seed corpus written from the project's own fixtures.
#   scripts/fuzz.sh [seconds]     (default 60)
# BREVANE_FUZZ_DIR chooses where it builds and keeps its corpus (default build-fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
out=${BREVANE_FUZZ_DIR:-$root/build-fuzz}
mkdir -p "$out/seeds" "$out/corpus"

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
  echo "fuzz.sh: clang++ not found (Debian package clang-14 and libclang-rt-14-dev)" >&2
  exit 1
fi
# The fuzz target links the template library itself (src/report/template and what it links),
# built by the project's CMake files with clang's fuzzer instrumentation in a tree of its own.
flags="-g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=None \
  -DBREVANE_FUZZ=ON -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$out/build" --target fuzz_template -j "$(nproc)" >/dev/null
ln -sf "$out/build/tests/report/template/fuzz_template" "$out/fuzz_template"

# Seeds: the deployed template, small text cases of every value kind, and compact-form files.
seeds=$out/seeds
cp "$root/resources/PLU_Listing.rtm" "$seeds/deployed.rtm"
printf "object R: TppReport\r\n  A = 'It''s'#13#10'ok' +\r\n    'more'\r\n  B = -1.5E3\r\n  C = [fsBold, fsItalic]\r\n  D = (\r\n    1 2\r\n\r\n    'x')\r\n  E = {0A0B\r\n  0C}\r\n  F = <\r\n    item\r\n      G = True\r\n    end\r\n    item [2]\r\n    end>\r\n  H = nil\r\n  I = Form1.ppDBPipeline1\r\n  J = 2.5s\r\n  inherited K: TppLabel [1]\r\n  end\r\nend\r\n" > "$seeds/values.txt"
printf "object TppReport\n  object ppHeaderBand1: TppHeaderBand\n    mmHeight = 23283\n    object ppLabel1: TppLabel\n      Caption = #24180'\xe5\xb9\xb4\xf6'\n    end\n  end\nend\n" > "$seeds/nested.txt"
# TPF0, class, name, properties of each tag, end of properties, one child, end of children.
printf 'TPF0\tTppReport\x02R1\x01A\x02\x05\x01B\x03\x00\x10\x01C\x04\x00\x00\x01\x00\x01D\x05\x00\x00\x00\x00\x00\x00\x00\xc0\xfe\x3f\x01E\x06\x02ab\x01F\x07\x03abc\x01G\x08\x01H\x09\x01I\x0a\x02\x00\x00\x00\x0a\x0b\x01J\x0b\x06fsBold\x00\x01K\x0c\x01\x00\x00\x00z\x01L\x0d\x01M\x0e\x01\x01N\x02\x01\x00\x02\x03\x01\x00\x00\x01O\x0f\x00\x00\x80\x3f\x01P\x10\x10\x27\x00\x00\x00\x00\x00\x00\x01Q\x11\x00\x00\x00\x00\x00\x00\xf0\x3f\x01R\x12\x01\x00\x00\x00\x74\x5e\x01S\x13\x01\x00\x00\x00\x00\x00\x00\x00\x01T\x14\x03\x00\x00\x00\xe5\xb9\xb4\x01U\x15\x00\x00\x00\x00\x00\x00\xf0\x3f\x01V\x01\x02\x01\x02\x02\x00\x00\x08TppLabel\x02L1\x00\x00\x00\x00' > "$seeds/tags.bin"
printf 'TPF0\xf3\x02\x01\x08TppLabel\x00\x00\x00\x00' > "$seeds/prefix.bin"
# Long numbers and names (near and past the reader's bounds) and lengths at the integer limits.
digits=$(printf '9%.0s' $(seq 1 120))
name=$(printf 'N%.0s' $(seq 1 300))
printf "object R: TppReport\n  A = %s\n  B = 1.%se%s\n  C = -%s\n  D = \$%s\n  %s = 1\nend\n" \
  "${digits:0:99}" "${digits:0:60}" "${digits:0:30}" "$digits" "${digits:0:17}" "$name" > "$seeds/long-numbers.txt"
printf "object R: TppReport\n  PrinterSetup.mmMarginTop = 2147483647\n  PrinterSetup.mmPaperHeight = -2147483648\n  mmColumnWidth = 9223372036854775807\n  E = 9223372036854775808\n  F = [%s]\n  G = #65535#65536\n  object D: TppDetailBand [2147483647]\n    mmHeight = 4294967296\n  end\nend\n" \
  "${digits:0:25}" > "$seeds/huge-lengths.txt"
# Binary: a long string, a wide string and binary data whose lengths are at the 32-bit limits.
printf 'TPF0\tTppReport\x01R\x01A\x0c\xff\xff\xff\xff\x01B\x12\xff\xff\xff\x7f\x01C\x0a\x00\x00\x00\x80\x00\x00' > "$seeds/huge-lengths.bin"

echo "fuzzing the template reader and mapping for ${seconds} s"
"$out/fuzz_template" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus" "$seeds" 2> "$out/fuzz.log" || {
  tail -n 60 "$out/fuzz.log" >&2
  echo "fuzz.sh: the fuzz target found a fault (inputs in $out)" >&2
  exit 1
}
grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE|^Done' "$out/fuzz.log" || true
echo "fuzz.sh: no fault in ${seconds} s"
