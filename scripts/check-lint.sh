#!/usr/bin/env bash
# Lints with ESLint (web/eslint.config.js) the page's files that a change
# touches, found as check-format.sh finds the C++ files it checks.
#
#   scripts/check-lint.sh [--fix] [BASE]
#
# Installs the page's packages first when web/node_modules is missing. A
# warning fails the check as an error does. Exits 1 when a file has a problem.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

fix=()
if [[ "${1:-}" == "--fix" ]]; then
  fix=(--fix)
  shift
fi
base="${1:-}"

check="check-lint"
changed_kind="page"
changed_patterns=('web/*.ts' 'web/*.vue' 'web/*.js')
# shellcheck source=changed-files.sh
source "scripts/changed-files.sh"

# The generated catalogue and the build's output are not the lint's to judge.
lintable=()
for file in "${files[@]}"; do
  case "$file" in
  web/src/api/generated/* | web/dist/* | web/node_modules/*) ;;
  *) lintable+=("${file#web/}") ;;
  esac
done
if ((${#lintable[@]} == 0)); then
  echo "check-lint: no lintable page file changed since $base"
  exit 0
fi

# The project's own Node.js when the system's is too old for the page's tools
# (project-node.sh).
if [[ -x .tools/node/bin/npm ]]; then PATH="$PWD/.tools/node/bin:$PATH"; fi
cd web
if [[ ! -d node_modules ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if ! npm exec --no --loglevel=warn -- eslint --max-warnings 0 "${fix[@]}" "${lintable[@]}"; then
  echo "check-lint: the page files above have lint problems; run scripts/check-lint.sh --fix $base" >&2
  exit 1
fi
echo "check-lint: ${#lintable[@]} page file(s) changed since $base pass the lint"
