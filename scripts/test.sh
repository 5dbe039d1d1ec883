#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build and
# one with AddressSanitizer and UndefinedBehaviorSanitizer; then runs each fuzz target
# for 30 s (clang, libFuzzer, both sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
echo "== fuzz targets"
bash fuzz/run.sh 30
