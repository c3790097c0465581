#!/usr/bin/env bash
# Builds the reader's fuzz target with clang and libFuzzer and runs it for a
# bounded time. Fails on any crash, sanitizer report, leak, time-out or
# out-of-memory; the failing input is left in the artifacts folder, to be
# kept as a regression fixture in tests/fixtures/regressions/.
#
#   FUZZ_SECONDS     how long to fuzz (default 120)
#   FUZZ_BUILD_DIR   build folder (default build/fuzz)
#   ORTAVEL_CORPUS_DIR  the BMP test-suite corpus used as seeds
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-120}
corpus=${ORTAVEL_CORPUS_DIR:-$root/../shared/corpus/bmpsuite}
cxx=${FUZZ_CXX:-clang++-19}

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# Seeds: the corpus, the fixtures that once failed, and small files of the
# kinds the core tests write. New inputs the fuzzer finds go to work/, which
# is kept between runs of the same build folder.
seeds=$build/seeds
artifacts=$build/artifacts
work=$build/work
rm -rf "$seeds" "$artifacts"
mkdir -p "$seeds" "$artifacts" "$work"
"$build/make_seeds" "$seeds"
if [ -d "$corpus" ]; then
  find "$corpus" -name '*.bmp' -exec sh -c 'for f; do cp "$f" "$0/corpus-$(basename "$(dirname "$f")")-$(basename "$f")"; done' "$seeds" {} +
else
  echo "note: no BMP corpus at $corpus; fuzzing from the generated seeds only"
fi
cp "$root"/tests/fixtures/regressions/* "$seeds"/ 2>/dev/null || true

# Memory: the largest single allocation is a 64 MiB pixel buffer (larger
# claims are skipped by the target); the RSS limit leaves room for the
# sanitizer's quarantine.
log=$build/fuzz.log
echo "== fuzzing the reader for ${seconds} s (log: $log) =="
status=0
"$build/fuzz_reader" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=1536 -malloc_limit_mb=128 \
  -max_len=65536 -dict="$here/bmp.dict" -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work" "$seeds" >"$log" 2>&1 || status=$?

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
  tail -n 60 "$log"
  echo "FUZZING FAILED (status $status). Inputs that failed:"
  ls -l "$artifacts"
  echo "Keep each one as a regression fixture in tests/fixtures/regressions/."
  exit 1
fi
echo "fuzzing passed: ${execs:-?} executions, ${rate:-?} per second, peak RSS ${rss:-?} MB"
