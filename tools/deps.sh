# Installs the Debian 12 packages that building, running and testing need. Sourced by ./run and ./test.
# As root it runs apt-get; otherwise it prints the command to run and stops.

PPKOP_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
    libqt6sql6-sqlite libqt6sql6-psql
    libgl-dev fonts-dejavu-core qt6-translations-l10n)
# The package step of ./test (tools/check_package.sh): dpkg-buildflags and dpkg-shlibdeps, file (CPack
# looks for the programs with it), the validators, man/lexgrog for the manual pages, and for the MIME
# type of parameter files xmllint, update-mime-database with its DTD and gio to resolve a file's type. poppler-utils:
# the tests read the configuration sheet's PDF back with pdftotext and pdfinfo. valgrind: the memcheck
# run of ./test (tools/memcheck.sh). ser2net: the network link's tests put it in front of the simulator.
# lld: the sanitizer build of ./test links its test programs with it, in a fraction of ld's time.
PPKOP_TEST_PACKAGES=(clang libclang-rt-14-dev lld libbenchmark-dev
    dpkg-dev file desktop-file-utils appstream lintian man-db libxml2-utils shared-mime-info libglib2.0-bin
    poppler-utils valgrind ser2net postgresql)
# The benchmarks and tools/perf_ratios.sh, which neither building nor testing needs: Google Benchmark,
# rhash to compare the digest with, X11 headers and a virtual display for the start-up figures.
PPKOP_BENCH_PACKAGES=(libbenchmark-dev rhash libx11-dev xvfb xauth)

ppkop_missing_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    echo "${missing[@]}"
}

ppkop_install() {
    local missing
    missing=$(ppkop_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: $missing" >&2
        echo "Install them with:" >&2
        echo "    sudo apt-get update && sudo apt-get install -y $missing" >&2
        exit 1
    fi
    echo "Installing: $missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 || { echo "apt-get update failed" >&2; exit 1; }
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >&2 || { echo "apt-get install failed" >&2; exit 1; }
}
