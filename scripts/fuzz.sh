#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for SECONDS (default 60), two at a time. Seeds
# come from fuzz/make_seeds.py; what a run finds stays in build-fuzz/corpus for the next.
# A crash, a hang (an input that takes over 10 s) or a runaway allocation (over 2 GB)
# fails the run and leaves its input in build-fuzz/artifacts/<target>/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz

if [ -n "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  launcher=()
fi
# A new folder is made for Ninja, which builds the targets below together; make builds them one
# after the other. A folder made earlier keeps its generator.
generator=()
[ -f "$out/CMakeCache.txt" ] || generator=(-G Ninja)
# Line tables are all a crash report uses; full debug information costs an eighth of the build.
CC=clang CXX=clang++ cmake -S fuzz -B "$out" "${generator[@]}" "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" >/dev/null
targets=(fuzz_wavinfo fuzz_cutlist fuzz_script fuzz_indexcache fuzz_splices fuzz_printcache fuzz_tracksamples)
build=("${targets[@]}" indexcache_seed printcache_seed)
cmake --build "$out" -j2 --target "${build[@]}"

python3 fuzz/make_seeds.py "$out/corpus"
mkdir -p "$out/corpus/fuzz_indexcache"
"$out/indexcache_seed" "$out/corpus/fuzz_indexcache"
mkdir -p "$out/corpus/fuzz_printcache"
"$out/printcache_seed" "$out/corpus/fuzz_printcache"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {
  local t=$1
  mkdir -p "$out/artifacts/$t"
  # A fixed seed: a clean clone explores the same inputs every time, so its result does not
  # depend on the run (a longer or repeated run still explores further from its corpus).
  "$out/$t" "$out/corpus/$t" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t/" \
    >"$out/$t.log" 2>&1
}

failed=0
pids=()
names=()
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -eq 2 ]; then
    for i in 0 1; do
      if ! wait "${pids[$i]}"; then echo "fuzz: ${names[$i]} FAILED, see $out/${names[$i]}.log" >&2; failed=1; fi
    done
    pids=()
    names=()
  fi
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then echo "fuzz: ${names[$i]} FAILED, see $out/${names[$i]}.log" >&2; failed=1; fi
done
for t in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$t.log" | grep -o '[0-9]*$' || echo "?")
  echo "fuzz: $t: $runs executions in ${seconds} s"
done
exit $failed
