#!/usr/bin/env bash
# Builds and runs the benchmarks (optimised build, benchmarks on), then the side-by-side CPU
# comparison of --analyze with a YIN pitch tracker. Arguments go to every benchmark program
# (for example --benchmark_filter=...); with arguments the comparison is left out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DMELVANE_BUILD_TESTS=OFF -DMELVANE_BUILD_BENCH=ON
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
if [ $# -eq 0 ]; then
  bash scripts/bench-versus-yin.sh build-bench/src/shell/tuner-melvane
fi
