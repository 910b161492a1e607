#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; then
# builds again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# once more; last, runs every fuzz target for 20 seconds (scripts/fuzz.sh). Any failure or
# sanitizer report fails the run.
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

# Each fuzz target briefly, so that a regression of a parser is caught.
./scripts/fuzz.sh 20
