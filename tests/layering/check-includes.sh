#!/usr/bin/env bash
# Fails, naming file and line, when a source file under SRC (default: the tree's src/)
# includes a header of a layer its folder may not use, or a Qt header inside the engine.
# Usage: check-includes.sh [SRC]
#
# Directions: shell -> dialogs/displays -> analysis -> audio -> music -> common. The engine
# (common, music, audio, analysis) has no Qt, nor have the result rows and formats (results),
# which the console and the windows both write. platform wraps devices and settings behind the
# engine's small interfaces, so the engine never includes it. The console front end (cli)
# drives the engine without windows.
set -uo pipefail
src="$(realpath -s "${1:-$(dirname "$0")/../../src}")"

declare -A may_use=(
  [common]="common"
  [music]="music common"
  [audio]="audio music common"
  [analysis]="analysis audio music common"
  [results]="results analysis audio music common"
  [platform]="platform analysis audio music common"
  [displays]="displays platform results analysis audio music common"
  [dialogs]="dialogs displays platform results analysis audio music common"
  [cli]="cli platform results analysis audio music common"
  [shell]="shell cli dialogs displays platform results analysis audio music common"
)
without_qt=" common music audio analysis results "
qt_header='^(Qt[A-Za-z0-9]*(/.*)?|Q[A-Z][A-Za-z0-9]*)$'
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'

problems=0
complain() {
  echo "$1" >&2
  problems=$((problems + 1))
}

# A new folder needs its row above before its files can be checked.
for dir in "$src"/*/; do
  name="$(basename "$dir")"
  [[ -v may_use[$name] ]] || complain "src/$name/: folder without a row in the layer table"
done

# The layer a header belongs to, or nothing for a header outside src/ (system, libraries).
# A quoted include is first looked up beside the including file, as the compiler does.
header_layer() {
  local file="$1" kind="$2" path="$3" resolved
  if [ "$kind" = '"' ] && [ -e "$(dirname "$file")/$path" ]; then
    resolved="$(realpath -s -m --relative-to="$src" "$(dirname "$file")/$path")"
    [[ $resolved == */* && $resolved != ../* ]] && echo "${resolved%%/*}"
  elif [[ $path == */* && -v may_use[${path%%/*}] ]]; then
    echo "${path%%/*}"
  fi
}

while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  layer="${rel%%/*}"
  [[ -v may_use[$layer] ]] || continue
  while IFS=: read -r line text; do
    [[ $text =~ $include_line ]] || continue
    kind="${BASH_REMATCH[1]}"
    path="${BASH_REMATCH[2]}"
    target="$(header_layer "$file" "$kind" "$path")"
    if [ -n "$target" ]; then
      [[ " ${may_use[$layer]} " == *" $target "* ]] ||
        complain "src/$rel:$line: $layer may not include $path ($layer may use: ${may_use[$layer]})"
    elif [[ $without_qt == *" $layer "* && $path =~ $qt_header ]]; then
      complain "src/$rel:$line: $layer is built without Qt but includes $path"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find "$src" -mindepth 2 -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 | sort -z)

if [ "$problems" -gt 0 ]; then
  echo "$problems include(s) against the layering" >&2
  exit 1
fi
echo "Includes follow the layering in $src"
