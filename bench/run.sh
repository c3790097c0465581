#!/usr/bin/env bash
# Builds the benchmarks in release mode (the "bench" preset), runs them with
# repetitions and prints a table of the medians, then one line per size and
# scheme for scripts:
#   4096x4096 4:2:0 threads=1 fast/libyuv=2.41 fast/memcpy=1.87 plain/libyuv=12.80
# "fast" and "plain" are the whole pipeline (Convert, then Reconstruct) on the
# fast and the reference kernels, "libyuv" its RGB24ToI420 + I420ToRGB24 round
# trip and "memcpy" a copy of the bytes the pipeline reads and writes.
#
# Repetitions are interleaved at random (Google Benchmark's
# --benchmark_enable_random_interleaving) and there are 9 of them: the load of
# a shared machine drifts over seconds, and with every repetition of one
# benchmark run back to back, a ratio of two benchmarks compared two different
# moments (fast/libyuv came out anywhere from 2.1 to 2.6 in runs a minute
# apart). Interleaved, each median is taken over the same stretch of time as
# every other, and the ratios agree from run to run within a few per cent.
#
# The share of vectors (16 pixels forward, 16 chroma samples inverse) that
# hold an exception for the exact integer kernels is printed first, for the
# bundled picture, a photograph-like one and a grey one, and forward the share
# handed to the double kernels whole (the others have their few exception
# pixels computed one by one).
#
# Environment: REPETITIONS (default 9), MIN_TIME in seconds (default 0.2),
# CPU: a processor to run the one-thread benchmarks on (taskset -c), so that
# the scheduler does not move them mid-run; the six-scheme benchmarks (unless
# you pass arguments of your own) and compare_bench, which measure several
# thread counts, are not pinned.
# Extra arguments go to the benchmark binary (e.g. --benchmark_filter=4096,
# or --benchmark_enable_random_interleaving=false).
# Then compare_bench prints wall time and peak memory of `compare`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=../scripts/packages.sh
. scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
cmake --preset bench >/dev/null
cmake --build --preset bench --target core_bench compare_bench metrics_bench ui_bench conversion_bench -j"$(nproc)" >/dev/null

csv=$(mktemp)
list=$(mktemp)
trap 'rm -f "$csv" "$list"' EXIT
# The benchmarks in the order they are registered, for the tables: the
# results come in the random order of the run.
build/bench/bench/core_bench --benchmark_list_tests "$@" >"$list"
extra=("$@")
run() {
    "$@" --benchmark_repetitions="${REPETITIONS:-9}" --benchmark_report_aggregates_only=true \
        --benchmark_enable_random_interleaving=true --benchmark_min_time="${MIN_TIME:-0.2}" --benchmark_format=csv \
        "${extra[@]}"
}
pin=()
[[ -n "${CPU:-}" ]] && pin=(taskset -c "$CPU")
if [[ ${#pin[@]} -gt 0 && $# -eq 0 ]]; then
    # The six-scheme benchmarks measure several threads: never pinned. (With
    # arguments of your own, CPU pins whatever they select.)
    run "${pin[@]}" build/bench/bench/core_bench --benchmark_filter=-^SixSchemes/ >"$csv"
    run build/bench/bench/core_bench --benchmark_filter=^SixSchemes/ >>"$csv"
else
    run "${pin[@]}" build/bench/bench/core_bench >"$csv"
fi

awk -F, '
    function ms(t, unit) {
        if (unit == "ns") return t / 1e6
        if (unit == "us") return t / 1e3
        if (unit == "s") return t * 1e3
        return t
    }
    function ratio(a, b) { return (a in median && b in median && median[b] > 0) ? sprintf("%.2f", median[a] / median[b]) : "n/a" }
    FNR == NR {
        name = $0
        sub(/\/real_time$/, "", name)
        listed[++listedCount] = name
        next
    }
    $1 ~ /_median"?$/ {
        name = $1
        gsub(/"/, "", name)
        sub(/\/real_time_median$/, "", name)
        sub(/_median$/, "", name)
        median[name] = ms($3, $5)
    }
    END {
        for (i = 1; i <= listedCount; ++i) {
            name = listed[i]
            if (!(name in median)) continue
            order[++n] = name
            split(name, part, "/")
            if (part[1] == "Pipeline" && part[2] == "fast") cases[++m] = part[3] " " part[4]
        }
        printf "%-52s %12s\n", "benchmark (median of repetitions)", "ms"
        for (i = 1; i <= n; ++i) printf "%-52s %12.3f\n", order[i], median[order[i]]
        print ""
        print "Converter calls against libyuv and against the fast pipeline on buffers made once"
        print "(converter: calls on one converter, which reuses its buffers; new: a new converter per call):"
        for (i = 1; i <= m; ++i) {
            split(cases[i], c, " ")
            if (("Converter/fast/" c[1] "/" c[2]) in median)
                printf "%s %s converter fast/libyuv=%s plain/libyuv=%s converter/pipeline=%s new/pipeline=%s\n",
                    c[1], c[2],
                    ratio("Converter/fast/" c[1] "/" c[2], "Libyuv/roundtrip/" c[1]),
                    ratio("Converter/plain/" c[1] "/" c[2], "Libyuv/roundtrip/" c[1]),
                    ratio("Converter/fast/" c[1] "/" c[2], "Pipeline/fast/" c[1] "/" c[2]),
                    ratio("Converter/fast-new/" c[1] "/" c[2], "Pipeline/fast/" c[1] "/" c[2])
        }
        print ""
        print "Six schemes on 4096x4096, speed-up over one thread:"
        for (i = 1; i <= n; ++i) {
            if (order[i] !~ /^SixSchemes\//) continue
            split(order[i], p, "/")
            base = p[1] "/" p[2] "/" p[3] "/threads:1"
            printf "%s %s speedup=%s\n", p[2], p[4], ratio(base, order[i])
        }
        print ""
        for (i = 1; i <= m; ++i) {
            split(cases[i], c, " ")
            size = c[1]; scheme = c[2]
            printf "%s %s threads=1 fast/libyuv=%s fast/memcpy=%s plain/libyuv=%s\n", size, scheme,
                ratio("Pipeline/fast/" size "/" scheme, "Libyuv/roundtrip/" size),
                ratio("Pipeline/fast/" size "/" scheme, "Memcpy/pipeline-bytes/" size "/" scheme),
                ratio("Pipeline/plain/" size "/" scheme, "Libyuv/roundtrip/" size)
        }
    }
' "$list" "$csv"

# The conversions beside their peers, one thread (pinned with CPU),
# interleaved like the rest: jpeg against TurboJPEG's round trip at every
# scheme it has, bt709 against libyuv's at 4:2:0, and each conversion's
# milliseconds at all six schemes.
echo
run "${pin[@]}" build/bench/bench/conversion_bench >"$csv"
awk -F, '
    function ms(t, unit) {
        if (unit == "ns") return t / 1e6
        if (unit == "us") return t / 1e3
        if (unit == "s") return t * 1e3
        return t
    }
    $1 ~ /_median"?$/ {
        name = $1
        gsub(/"/, "", name)
        sub(/\/real_time_median$/, "", name)
        split(name, part, "/")
        median[part[1] "/" part[2] "/" part[4]] = ms($3, $5)
        size = part[3]
        if (part[1] == "Conversion" && !(part[2] in known)) { known[part[2]] = 1; conversions[++c] = part[2] }
    }
    function ratio(a, b) { return (a in median && b in median && median[b] > 0) ? sprintf("%.2f", median[a] / median[b]) : "n/a" }
    END {
        n = split("4:4:4 4:4:0 4:2:2 4:2:0 4:1:1 4:1:0", schemes, " ")
        printf "%-12s", "ms, " size
        for (j = 1; j <= c; ++j) printf " %12s", conversions[j]
        printf " %12s %12s\n", "TurboJPEG", "libyuv"
        for (i = 1; i <= n; ++i) {
            printf "%-12s", schemes[i]
            for (j = 1; j <= c; ++j) printf " %12.1f", median["Conversion/" conversions[j] "/" schemes[i]]
            t = "TurboJPEG/roundtrip/" schemes[i]; l = "Libyuv/roundtrip-bt709/" schemes[i]
            printf " %12s %12s\n", (t in median) ? sprintf("%.1f", median[t]) : "-", (l in median) ? sprintf("%.1f", median[l]) : "-"
        }
        for (i = 1; i <= n; ++i)
            printf "%s %s threads=1 jpeg/turbojpeg=%s jpeg-smooth/turbojpeg=%s bt709/libyuv=%s\n", size, schemes[i],
                ratio("Conversion/jpeg/" schemes[i], "TurboJPEG/roundtrip/" schemes[i]),
                ratio("Conversion/jpeg-smooth/" schemes[i], "TurboJPEG/roundtrip/" schemes[i]),
                ratio("Conversion/bt709/" schemes[i], "Libyuv/roundtrip-bt709/" schemes[i])
    }
' "$csv"

# compare on a 6000 x 4000 picture at 1, 4 and all threads, streamed beside
# whole-picture: wall time and peak memory of a process of its own per run
# (over_picture_MB is the peak less the picture's 72 MB).
# Then ortavel-cli compare on ten 6000 x 4000 PNGs at its default thread
# count beside ten one-thread processes side by side (one_over_ten).
echo
build/bench/bench/compare_bench "$@"
