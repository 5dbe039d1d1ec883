#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (only they and the libraries they link), then runs each on its seed corpus and its
# regression cases for a bounded time, as many at once as there are processors. A
# crash, a failed check, a hang (one input running past 10 s) or a leak fails the run.
#
#   bash fuzz/run.sh [SECONDS] [TARGET...]     (30 s each, every target by default)
#
# FUZZ_JOBS caps how many run at once (default: one per processor).
#
# The input that failed is kept in build-fuzz/findings/TARGET/. Once the fault is
# fixed, it goes to fuzz/regressions/TARGET/, where the tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLATCHWORK_FUZZ=ON -DLATCHWORK_TESTS=OFF >/dev/null
jobs=${FUZZ_JOBS:-$(nproc)}
cmake --build build-fuzz --target fuzzers -j"$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

checkout=$PWD
findings=$checkout/build-fuzz/findings
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One target: new inputs go to a scratch corpus, so the seeds in the tree stay as made.
run_target() {
  local name=$1
  local corpus=$scratch/$name log=$scratch/$name.log
  mkdir -p "$corpus" "$findings/$name"
  local inputs=("$checkout/fuzz/corpus/$name")
  [ -d "$checkout/fuzz/regressions/$name" ] && inputs+=("$checkout/fuzz/regressions/$name")
  if "$checkout/build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$findings/$name/" \
      "$corpus" "${inputs[@]}" >"$log" 2>&1; then
    echo "fuzz $name: clean for ${seconds} s ($(grep -o 'cov: [0-9]*' "$log" | tail -1))"
  else
    echo "fuzz $name: FAILED, the input is in $findings/$name/"
    tail -n 60 "$log"
    return 1
  fi
}

failed=0
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
