#!/usr/bin/env bash
# The program's figures against their yardsticks, side by side and measured in this one run:
#   start-up  the configurator against a bare Qt Widgets window: time to the window mapped on a virtual
#             X display, and peak resident memory (ppkop-startup-time, the two taking turns);
#   digest    the parameter-file digest against `rhash --gost94` on 32 KiB (tools/bench_digest_vs_rhash.sh);
#   link      the answer latency and CPU with the panel simulator, answering on arrival against answering
#             at the next 20 ms tick as the program did before (ppkop-link-bench --answer-on-tick).
#
#   tools/perf_ratios.sh [--quick]      (--quick: fewer runs and frames, for a look rather than figures)
#
# Builds what it needs in build/bench (RelWithDebInfo). The benchmark packages (PPKOP_BENCH_PACKAGES in
# tools/deps.sh) are installed when missing, as ./test installs its own.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
ppkop_install "${PPKOP_BUILD_PACKAGES[@]}" "${PPKOP_BENCH_PACKAGES[@]}"

runs=15 frames=1200 idle=20 rounds=5
if [ "${1:-}" = "--quick" ]; then
    runs=5 frames=300 idle=5 rounds=3
elif [ $# -gt 0 ]; then
    echo "usage: $0 [--quick]" >&2
    exit 2
fi

build=build/bench
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPPKOP_TESTS=OFF \
        -DPPKOP_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" --target ppkop-config ppkop-bare-window ppkop-startup-time bench_digest \
    ppkop-link-bench ppkop-panel-sim >/dev/null

echo "== start-up: the configurator against a bare window (last), $runs runs each"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/ppkop-startup-time" -n "$runs" \
    "$build/src/ppkop-config" "$build/bench/ppkop-bare-window"

echo "== file digest against rhash --gost94, 32 KiB"
PPKOP_BENCH_DIGEST="$build/bench/bench_digest" tools/bench_digest_vs_rhash.sh "$rounds" 2>/dev/null

# One run of the link benchmark; prints "median p99 max cpu" from its report.
link_figures() {
    "$build/bench/ppkop-link-bench" --period 47 --frames "$frames" --idle-seconds "$idle" "$@" 2>/dev/null |
        awk '/медиана/ { gsub(/,/, ""); for (i = 1; i <= NF; i++) {
                 if ($i == "медиана") m = $(i + 1); if ($i == "p99") p = $(i + 1); if ($i == "наибольшая") x = $(i + 1) } }
             /panel polling/ { c = $5 }
             END { print m, p, x, c }'
}
echo "== link: answer latency and CPU, $frames frames every 47 ms from the simulator"
read -r am ap ax ac <<<"$(link_figures)"
read -r tm tp tx tc <<<"$(link_figures --answer-on-tick)"
printf 'link on arrival:    latency median %s ms, p99 %s ms, max %s ms; CPU %s %% of a core\n' "$am" "$ap" "$ax" "$ac"
printf 'link at next tick:  latency median %s ms, p99 %s ms, max %s ms; CPU %s %% of a core\n' "$tm" "$tp" "$tx" "$tc"
awk -v a="$am" -v t="$tm" -v ap="$ap" -v tp="$tp" \
    'BEGIN { if (a > 0 && ap > 0) printf "link latency ratio, next tick to arrival: median %.0f, p99 %.1f\n", t / a, tp / ap }'
