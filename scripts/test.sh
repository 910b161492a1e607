#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; then
# builds again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# once more; then builds the threaded tests with ThreadSanitizer and runs them; last, runs
# every fuzz target for 20 seconds (scripts/fuzz.sh). Any failure or sanitizer report fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)

build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DFW_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j"$jobs")
}

build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The Debian package, and the demo job done by a staged install of that build.
./scripts/package-check.sh build

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DFW_SANITIZE=ON -DFW_BUILD_BENCH=OFF

# ThreadSanitizer: only the threaded tests (test_tsan in tests/CMakeLists.txt) and the
# programs they start; tests/tsan.supp names the libraries that are not instrumented.
# die_after_fork=0: the tests start programs (fork, then exec) while threads run.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 die_after_fork=0"
cmake -S . -B build-tsan -DFW_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_TSAN=ON -DFW_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target test_tsan
(cd build-tsan && ctest --output-on-failure --timeout 600 -j"$jobs" -R '^(testmedia_reset|(Bass|Rate|Playback|FindCuts|MpcPlays)\.)')

# Each fuzz target briefly, so that a regression of a parser is caught.
./scripts/fuzz.sh 20
