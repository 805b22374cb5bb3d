#!/usr/bin/env bash
# Builds the tuner and starts it. Until the tuner window exists this analyses the demo
# recording with the console analyser.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVANE_BUILD_TESTS=OFF
bash "$root/scripts/make-demo.sh" "$root/build/demo-violin.wav"
echo "Analysing the demo recording (build/demo-violin.wav): a violin's open strings, the A string about 12 cents sharp."
exec "$root/build/src/shell/tuner-melvane" --analyze "$root/build/demo-violin.wav" "$@"
