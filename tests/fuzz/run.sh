#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a share
# of a bounded time: the core's bitmap reader, whole-picture reading through
# Qt's readers (under a memory budget of its own), and the picture library's
# end checks. Fails on any crash, sanitizer report, leak, time-out or
# out-of-memory; the failing input is left in the artifacts folder, to be
# kept as a regression fixture in tests/fixtures/regressions/.
#
#   FUZZ_SECONDS     how long to fuzz in all (default 120)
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
# kinds the tests write. New inputs each target finds go to its work folder,
# which is kept between runs of the same build folder.
seeds=$build/seeds
artifacts=$build/artifacts
rm -rf "$seeds" "$artifacts"
mkdir -p "$seeds" "$artifacts"
"$build/make_seeds" "$seeds"
QT_QPA_PLATFORM=offscreen "$build/make_picture_seeds" "$seeds" 2>/dev/null
if [ -d "$corpus" ]; then
  find "$corpus" -name '*.bmp' -exec sh -c 'for f; do cp "$f" "$0/corpus-$(basename "$(dirname "$f")")-$(basename "$f")"; done' "$seeds" {} +
else
  echo "note: no BMP corpus at $corpus; fuzzing from the generated seeds only"
fi
cp "$root"/tests/fixtures/regressions/* "$root"/tests/fixtures/pictures/* "$seeds"/ 2>/dev/null || true

# Qt keeps caches of its plugins until the process ends.
export LSAN_OPTIONS="suppressions=$root/tests/reliability/lsan.supp:print_suppressions=0"
status=0
# Runs one target for its share of the time. Memory: the largest single
# allocation is a 64 MiB pixel buffer for the reader (larger claims are
# skipped by the target), 24 MiB for whole pictures (their budget); the RSS
# limit leaves room for the sanitizer's quarantine.
fuzz() {
  local target=$1 share=$2
  shift 2
  local time=$((seconds * share / 100))
  local log=$build/$target.log
  mkdir -p "$build/work-$target"
  echo "== fuzzing $target for ${time} s (log: $log) =="
  local result=0
  "$build/$target" -max_total_time="$time" -timeout=30 -rss_limit_mb=1536 -malloc_limit_mb=128 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$@" \
    "$build/work-$target" "$seeds" >"$log" 2>&1 || result=$?
  local execs rate rss
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  if [ "$result" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$target FAILED (status $result)"
    status=1
  else
    echo "$target passed: ${execs:-?} executions, ${rate:-?} per second, peak RSS ${rss:-?} MB"
  fi
}
fuzz fuzz_reader 50 -dict="$here/bmp.dict"
QT_QPA_PLATFORM=offscreen fuzz fuzz_picture 35
fuzz fuzz_file_end 15

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
  echo "FUZZING FAILED. Inputs that failed:"
  ls -l "$artifacts"
  echo "Keep each one as a regression fixture in tests/fixtures/regressions/."
  exit 1
fi
echo "fuzzing passed"
