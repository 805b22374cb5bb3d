#!/usr/bin/env bash
# Builds and runs the benchmarks (optimised build, benchmarks on).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DMELVANE_BUILD_TESTS=OFF -DMELVANE_BUILD_BENCH=ON
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
