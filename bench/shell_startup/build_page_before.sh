#!/usr/bin/env bash
# Builds the page as it was before the start-up work (the commit that added
# the start-up bench's first-works-card mark, with the page otherwise
# unchanged) into <folder>, for bench_shell_startup's BENCH_PAGE_BEFORE:
#   bench/shell_startup/build_page_before.sh /tmp/page-before
#   BENCH_PAGE_BEFORE=/tmp/page-before build/bench/shell_startup/bench_shell_startup 7
# It uses the packages a build of the program installed in web/node_modules
# (the older page needs a subset of them) and needs the repository's history.
set -euo pipefail
readonly BEFORE_COMMIT=b80c9f2d5ff4707d842870f67fab793e43f9923c
out="${1:?usage: build_page_before.sh <folder>}"
repo="$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
if [ ! -d "$repo/web/node_modules" ]; then
  echo "web/node_modules is missing: build the program first" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git -C "$repo" archive "$BEFORE_COMMIT" web | tar -x -C "$work"
ln -s "$repo/web/node_modules" "$work/web/node_modules"
# Vite empties the folder before it writes: only an empty folder or an earlier
# build of the page is taken.
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -f "$out/index.html" ]; then
  echo "$out holds other files: give an empty folder or an earlier build of the page" >&2
  exit 1
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
(cd "$work/web" && npm exec --no -- vite build --logLevel warn --outDir "$out" --emptyOutDir)
echo "the page before the start-up work is in $out"
