#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; then
# builds again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# once more; then builds the threaded tests with ThreadSanitizer and runs them; last, runs
# every fuzz target for 20 seconds (scripts/fuzz.sh). Any failure or sanitizer report fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# The time of every stage that ran, printed at the end whether the run passes or fails.
timings=()
stage() {
  local name=$1 start=$SECONDS
  shift
  local status=0
  "$@" || status=$?
  timings+=("$(printf '%-28s %5d s' "$name" $((SECONDS - start)))$([ $status -eq 0 ] || echo '  failed')")
  return $status
}
report() {
  [ ${#timings[@]} -gt 0 ] || return 0
  printf '\nTime per stage:\n'
  printf '  %s\n' "${timings[@]}"
}
trap report EXIT

stage "install" ./scripts/install-deps.sh

jobs=$(nproc)
# Two tests per core: many of them spend their time waiting (on sound played in real time, on
# the programs they start, on media another test is making), and one per core leaves a fifth
# of the cores idle.
test_jobs=$((2 * jobs))

# The sanitizer builds' tests start longest first, as their times in the first build's run
# say: ctest orders a run by the times it kept of the last one, and a new build folder has
# none (the same tests, the same names).
costs_from_first_run() {
  local dir=$1 costs=Testing/Temporary/CTestCostData.txt
  if [ ! -f "$dir/$costs" ] && [ -f "build/$costs" ]; then
    mkdir -p "$dir/Testing/Temporary"
    cp "build/$costs" "$dir/$costs"
  fi
}

# A new build folder is made for Ninja: it compiles a library's files while the libraries it
# links are still being made, where make waits for each in turn. A folder made earlier keeps
# the generator it has.
configure() {
  local dir=$1
  shift
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DFW_WERROR=ON "$@" >/dev/null
}

build_and_test() {
  local dir=$1 name=$2
  shift 2
  configure "$dir" "$@"
  stage "$name build" cmake --build "$dir" -j"$jobs"
  stage "$name tests" ctest --test-dir "$dir" --output-on-failure --timeout 600 -j"$test_jobs"
}

# Debug information as line tables only: all that a failing test's backtrace and a sanitizer's
# report use. GCC's full information for optimised code (its tracking of every variable's
# location) costs a third of compiling the tests. The package strips it either way.
lines_only=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1")

build_and_test build first -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}"
# The Debian package, and the demo job done by a staged install of that build.
stage "package check" ./scripts/package-check.sh build

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The sanitizer builds test with the media the first build's tests made (the same every time
# they are made, as GeneratedMedia and DubMediaRemade check), not with media made again.
media=(-DFW_TESTMEDIA_FROM="$PWD/build/testmedia")
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DFW_SANITIZE=ON -DFW_BUILD_BENCH=OFF "${lines_only[@]}" \
  "${media[@]}"
stage "sanitizer build" cmake --build build-asan -j"$jobs"
# Whether media come out the same every time they are made is the first run's question: those
# tests make every medium again, in the generators' own (test) code, for minutes.
costs_from_first_run build-asan
stage "sanitizer tests" ctest --test-dir build-asan --output-on-failure --timeout 600 -j"$test_jobs" \
  -E '^(Kinds/DubMediaRemade|GeneratedMedia)\.'

# ThreadSanitizer: only the threaded tests (test_tsan in tests/CMakeLists.txt) and the
# programs they start; tests/tsan.supp names the libraries that are not instrumented.
# die_after_fork=0: the tests start programs (fork, then exec) while threads run.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 die_after_fork=0"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_TSAN=ON -DFW_BUILD_BENCH=OFF \
  "${lines_only[@]}" "${media[@]}"
stage "thread sanitizer build" cmake --build build-tsan -j"$jobs" --target test_tsan
costs_from_first_run build-tsan
stage "thread sanitizer tests" ctest --test-dir build-tsan --output-on-failure --timeout 600 -j"$test_jobs" \
  -R '^(testmedia_reset|(Bass|Rate|Playback|FindCuts|MpcPlays|LinearPass)\.)'

# Each fuzz target briefly, so that a regression of a parser is caught.
stage "fuzz" ./scripts/fuzz.sh 20
