# Sourced by the checks of a change (check-format.sh, check-tidy.sh,
# check-lint.sh): sets `base` and `files`, the files changed from `base` to the
# working tree that match `changed_patterns` (C++ sources when unset)
# (committed or not; deleted files left out), or exits 0 when there is nothing
# to check. Without a given base: the merge base with origin/main when HEAD is
# not on it, else HEAD~1, so CI on main checks what the last commit (or merge)
# brought. With no base at all (a single commit, a shallow clone, no git)
# nothing is checked. Expects `check` (the check's name, for its messages) and
# `base` (given or empty); `changed_kind` names the files in messages. Also
# offers first_command.

# Prints the first of the given commands that is installed (nothing if none).
first_command() {
  local candidate
  for candidate in "$@"; do
    if command -v "$candidate" >/dev/null; then
      echo "$candidate"
      return
    fi
  done
}

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "$check: not a git work tree, nothing to check"
  exit 0
fi
if [[ -z "$base" ]]; then
  if git rev-parse -q --verify origin/main >/dev/null; then
    base="$(git merge-base HEAD origin/main 2>/dev/null || true)"
    [[ "$base" == "$(git rev-parse HEAD)" ]] && base=""
  fi
  if [[ -z "$base" ]] && git rev-parse -q --verify 'HEAD~1^{commit}' >/dev/null; then
    base="HEAD~1"
  fi
fi
if [[ -z "$base" ]]; then
  echo "$check: no base commit to compare with, nothing to check"
  exit 0
fi
if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
  echo "$check: '$base' names no commit" >&2
  exit 2
fi

if [[ -z "${changed_patterns+x}" ]]; then
  changed_patterns=('*.cpp' '*.cc' '*.cxx' '*.h' '*.hpp')
fi
mapfile -d '' files < <(git diff -z --name-only --diff-filter=d "$base" -- "${changed_patterns[@]}")
if ((${#files[@]} == 0)); then
  echo "$check: no ${changed_kind:-C++} file changed since $base"
  exit 0
fi

