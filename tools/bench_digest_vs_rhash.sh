#!/usr/bin/env bash
# File digest throughput against `rhash --gost94` on 32 KiB, both measured in this one run.
#
#   tools/bench_digest_vs_rhash.sh [rounds]          (default 5 rounds)
#
# Prints one line on stdout, for scripts:
#   digest: program X MB/s, rhash Y MB/s, ratio Z
# with MB = 10^6 bytes and ratio = X / Y (above 1: the program is faster). The figure of every round goes
# to stderr.
#
# How the two are measured, so that they compare:
# - Both hash 32 KiB messages one at a time, each with its own start and finish, and both figures are
#   CPU time (user + system) of one thread: Google Benchmark rates by CPU time, and rhash runs alone in
#   its process.
# - The program: bench_digest, ComputeDigest on 32768 bytes in memory (BM_ComputeDigest/32768).
# - rhash: one process given the same 32 KiB file many times on its command line, so it opens, reads and
#   hashes it once per name. Its start-up is taken out by running it twice, with 100 and 1100 names, and
#   dividing the 1000 extra files by the extra time. The file stays in the page cache; what rhash pays to
#   read it (a few per cent) stays in its figure, as it would for any file it is given.
# - The rounds alternate between the two, so a load that comes and goes on the machine falls on both; the
#   medians over the rounds are printed.
#
# The benchmark binary is built in build/bench (configured as README describes) unless
# PPKOP_BENCH_DIGEST names a bench_digest binary to use. rhash is a benchmark dependency only
# (PPKOP_BENCH_PACKAGES in tools/deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh

rounds=${1:-5}
case $rounds in '' | *[!0-9]* | 0)
    echo "usage: $0 [rounds]" >&2
    exit 2
    ;;
esac

missing=$(ppkop_missing_packages "${PPKOP_BENCH_PACKAGES[@]}")
if [ -n "$missing" ] || ! command -v rhash >/dev/null; then
    echo "Missing packages: ${missing:-rhash}; install them with:" >&2
    echo "    sudo apt-get install -y ${missing:-rhash}" >&2
    exit 2
fi

bench=${PPKOP_BENCH_DIGEST:-}
if [ -z "$bench" ]; then
    build=build/bench
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPPKOP_TESTS=OFF \
            -DPPKOP_BENCHMARKS=ON >/dev/null
    fi
    cmake --build "$build" --target bench_digest >/dev/null
    bench=$build/bench/bench_digest
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/message.bin
head -c 32768 /dev/urandom >"$file"

# CPU seconds (user + system) that `rhash --gost94` takes for the file given $1 times.
rhash_seconds() {
    local names=() i out
    for ((i = 0; i < $1; ++i)); do
        names+=("$file")
    done
    out=$({
        TIMEFORMAT='%3U %3S'
        time rhash --gost94 "${names[@]}" >/dev/null
    } 2>&1)
    awk '{ print $1 + $2 }' <<<"$out"
}

# Bytes per second of ComputeDigest on 32768 bytes, from one benchmark run.
digest_rate() {
    "$bench" --benchmark_filter='BM_ComputeDigest/32768$' --benchmark_min_time=0.5 \
        --benchmark_format=csv 2>/dev/null |
        awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "bytes_per_second") col = i; next }
                 col { print $col + 0 }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

small=100
large=1100
program_rates=()
rhash_rates=()
for ((r = 1; r <= rounds; ++r)); do
    p=$(digest_rate)
    t_small=$(rhash_seconds $small)
    t_large=$(rhash_seconds $large)
    h=$(awk -v n=$((large - small)) -v a="$t_small" -v b="$t_large" \
        'BEGIN { if (b > a) print n * 32768 / (b - a); else print 0 }')
    program_rates+=("$p")
    rhash_rates+=("$h")
    awk -v r="$r" -v p="$p" -v h="$h" \
        'BEGIN { printf "round %d: program %.1f MB/s, rhash %.1f MB/s\n", r, p / 1e6, h / 1e6 }' >&2
done

p=$(printf '%s\n' "${program_rates[@]}" | median)
h=$(printf '%s\n' "${rhash_rates[@]}" | median)
awk -v p="$p" -v h="$h" 'BEGIN {
    printf "digest: program %.1f MB/s, rhash %.1f MB/s, ratio %.2f\n", p / 1e6, h / 1e6, (h > 0) ? p / h : 0
}'
