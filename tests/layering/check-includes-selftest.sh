#!/usr/bin/env bash
# The include check must fail on the planted tree in fixture/ and name every planted include,
# and only those: the allowed includes beside them (same layer, lower layers, relative
# includes within a layer, system and Qt headers above the engine) must pass.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
report="$(bash "$here/check-includes.sh" "$here/fixture" 2>&1)"
status=$?
if [ "$status" -eq 0 ]; then
  echo "the check passed the planted tree" >&2
  exit 1
fi
diff -u "$here/expected-fixture-report.txt" - <<<"$report"
