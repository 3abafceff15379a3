#!/usr/bin/env bash
# Runs the tests marked MEMCHECK (tests/*/CMakeLists.txt) under valgrind's memcheck, from a build of
# their own without sanitizers (build/memcheck). The sanitizers of ./test do not see a write into a freed
# object that happens inside Qt's own libraries (a port or a dialog deleted inside its own signal);
# memcheck does. ./test runs this after the suite; arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
ppkop_install "${PPKOP_BUILD_PACKAGES[@]}" "${PPKOP_TEST_PACKAGES[@]}"

build=build/memcheck
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPPKOP_TESTS=ON -DPPKOP_MEMCHECK=ON \
        -DCMAKE_UNITY_BUILD=ON >/dev/null
fi
cmake --build "$build" --target ppkop_memcheck_tests

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j2 -L memcheck "$@"
