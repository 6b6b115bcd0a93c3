#!/usr/bin/env bash
# Runs clang-tidy (the repository's .clang-tidy) on the C++ sources that a
# change touches, with the compile commands of a configured build.
#
#   scripts/check-tidy.sh [BASE]
#
# The change is found as check-format.sh finds it (scripts/changed-files.sh). A
# header is checked through the sources that the build compiles, so only the
# changed .cpp files that build/compile_commands.json names are run; the few
# files clang 16 cannot parse (named in .clang-tidy) are passed over. Exits 1
# when a check fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
base="${1:-}"

check="check-tidy"
# shellcheck source=changed-files.sh
source "scripts/changed-files.sh"

tidy="$(first_command clang-tidy-16 clang-tidy)"
if [[ -z "$tidy" ]]; then
  echo "check-tidy: clang-tidy 16 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [[ ! -f build/compile_commands.json ]]; then
  echo "check-tidy: build/compile_commands.json is missing; configure the build first (scripts/build.sh)" >&2
  exit 1
fi

# Sources that clang 16 refuses although g++ accepts them.
unparsed=(ferrowick/window_memory/glue.cpp src/services/ai/yaml_tree.cpp src/services/ai/novel_meta.cpp)
compiled="$(grep -o '"file": *"[^"]*"' build/compile_commands.json | sed 's/.*"\([^"]*\)"$/\1/')"
sources=()
for file in "${files[@]}"; do
  [[ "$file" == *.cpp ]] || continue
  [[ " ${unparsed[*]} " == *" $file "* ]] && continue
  grep -qxF "$PWD/$file" <<<"$compiled" || continue
  sources+=("$file")
done
if ((${#sources[@]} == 0)); then
  echo "check-tidy: no compiled source changed since $base"
  exit 0
fi
# clang-tidy counts the warnings it was told to leave out on each file; only
# its findings are worth a line.
if ! printf '%s\0' "${sources[@]}" | xargs -0 -n 4 -P "$(nproc)" "$tidy" -p build --quiet 2>&1 |
  sed -u '/^[0-9]* warnings\? generated\.$/d'; then
  echo "check-tidy: the checks above failed" >&2
  exit 1
fi
echo "check-tidy: ${#sources[@]} source(s) changed since $base pass"
