#!/usr/bin/env bash
# Builds the tuner and starts its window. Without a display it says so and points to the
# console modes (tuner-melvane --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVANE_BUILD_TESTS=OFF \
  -DMELVANE_BUILD_BENCH=OFF -DMELVANE_BUILD_FUZZ=OFF
exec "$root/build/src/shell/tuner-melvane" "$@"
