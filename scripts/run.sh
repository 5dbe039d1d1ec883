#!/usr/bin/env bash
# Builds the programs and starts one of them (default flashsec) on the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-flashsec}
shift || true
bash scripts/deps.sh
cmake -S . -B build -DLATCHWORK_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target "$program" >/dev/null
exec "build/$program" "$@"
