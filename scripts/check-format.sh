#!/usr/bin/env bash
# Checks with clang-format (the repository's .clang-format) the C++ files that
# a change touches, so the tree gets formatted file by file as it is worked on
# rather than in one sweeping commit.
#
#   scripts/check-format.sh [--fix] [BASE]
#
# The change is everything from BASE to the working tree (committed or not;
# deleted files are left out). Without BASE: the merge base with origin/main
# when HEAD is not on it, else HEAD~1, so CI on main checks what the last
# commit (or merge) brought. With no base at all (a single commit, a shallow
# clone, no git) nothing is checked. --fix formats those files in place.
# Exits 1 when a file is not formatted.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

fix=0
if [[ "${1:-}" == "--fix" ]]; then
  fix=1
  shift
fi
base="${1:-}"

check="check-format"
# shellcheck source=changed-files.sh
source "scripts/changed-files.sh"

formatter="$(first_command clang-format-14 clang-format)"
if [[ -z "$formatter" ]]; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

if ((fix)); then
  "$formatter" -i "${files[@]}"
  echo "check-format: formatted ${#files[@]} file(s) changed since $base"
  exit 0
fi
if ! "$formatter" --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above are not formatted; run scripts/check-format.sh --fix $base" >&2
  exit 1
fi
echo "check-format: ${#files[@]} file(s) changed since $base are formatted"
