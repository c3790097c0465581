#!/usr/bin/env bash
# The converter's fused pipeline on a 4096 x 4096 photograph-like picture,
# one thread: in WebAssembly under node (reference, baseline and SIMD128
# kernels, web/bench/KernelBench.cpp) and natively (the fastest path, from
# bench/CoreBench.cpp, pinned to processor $CPU if set), then one line per
# scheme for scripts:
#   4096x4096 4:2:0 simd128=41.0ms native=23.2ms simd128/native=1.77
# RUNS (default 9) is the number of runs whose median is taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
# shellcheck source=../../scripts/packages.sh
. scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
web/setup.sh
cmake --preset web >/dev/null
cmake --build --preset web --target kernel_bench -j"$(nproc)" >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench --target core_bench -j"$(nproc)" >/dev/null

pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")
runs=${RUNS:-9}
web=$("${pin[@]}" node --no-warnings web/tests/run-wasi.mjs build/web/web/kernel_bench.wasm run_bench "$runs")
echo "$web"
native=$("${pin[@]}" build/bench/bench/core_bench --benchmark_filter='^Pipeline/fast/4096x4096/' \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median')
echo "$native"
echo
for scheme in 4:4:4 4:4:0 4:2:2 4:2:0 4:1:1 4:1:0; do
  simd=$(awk -v s="$scheme" '$2 == s && $3 == "simd128" { print $4 }' <<<"$web")
  fast=$(awk -v s="Pipeline/fast/4096x4096/$scheme/real_time_median" '$1 == s { print $2 }' <<<"$native")
  awk -v s="$scheme" -v a="$simd" -v b="$fast" \
    'BEGIN { printf "4096x4096 %s simd128=%.1fms native=%.1fms simd128/native=%.2f\n", s, a, b, a / b }'
done
echo
# A 12-megapixel picture applied in the page, in chromium.
node web/bench/page-bench.mjs
