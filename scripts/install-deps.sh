#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then a Node.js of
# the project's own when the system's is too old for the page build
# (project-node.sh). The lists live in scripts/packages/*.txt: one package per
# line, '#' starts a comment, and a line that starts with a Debian release
# names a package of those releases only ("12: clang-tidy-16" on Debian 12,
# "13+: clang-tidy" on 13 and later; a release without a number, testing or
# unstable, counts as the newest). Quick no-op when everything is already
# installed.
#
#   install-deps.sh                      installs what is missing
#   install-deps.sh --list [OS_RELEASE]  prints the packages chosen for the
#                                        release that OS_RELEASE (default
#                                        /etc/os-release) describes
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The Debian release number that an os-release file names; empty when it
# names none (testing, unstable) or is not Debian's.
debian_release() {
  local id="" version=""
  while IFS='=' read -r key value; do
    value="${value#\"}"
    value="${value%\"}"
    case "$key" in
      ID) id="$value" ;;
      VERSION_ID) version="$value" ;;
    esac
  done <"$1"
  [[ "$id" == debian && "$version" =~ ^[0-9]+ ]] && echo "${BASH_REMATCH[0]}"
  return 0
}

# The packages of scripts/packages/*.txt for the release of os-release file $1.
chosen_packages() {
  local release line condition
  release="$(debian_release "$1")"
  while IFS= read -r line; do
    line="${line%%#*}"
    if [[ "$line" =~ ^[[:space:]]*([0-9]+)(\+?):(.*)$ ]]; then
      condition="${BASH_REMATCH[1]}"
      if [[ -z "$release" ]]; then
        [[ "${BASH_REMATCH[2]}" == + ]] || continue
      elif [[ "${BASH_REMATCH[2]}" == + ]]; then
        ((release >= condition)) || continue
      else
        ((release == condition)) || continue
      fi
      line="${BASH_REMATCH[3]}"
    fi
    tr -s ' \t' '\n' <<<"$line"
  done < <(cat "$here"/packages/*.txt) | sed '/^$/d' | sort -u
}

if [[ "${1:-}" == --list ]]; then
  chosen_packages "${2:-/etc/os-release}"
  exit 0
fi

mapfile -t wanted < <(chosen_packages /etc/os-release)

# Names that installed packages provide count as present: a package that
# another one provides is not installed beside it.
mapfile -t provided < <(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
  sed -n 's/^ii *|//p' | tr ',' '\n' | sed 's/(.*)//; s/ //g; /^$/d' | sort -u)

missing=()
for pkg in "${wanted[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
  [[ "$status" == "install ok installed" ]] && continue
  [[ " ${provided[*]} " == *" $pkg "* ]] && continue
  missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#wanted[@]} packages present"
else
  sudo_cmd=()
  [[ "$(id -u)" == 0 ]] || sudo_cmd=(sudo)
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's tools need a newer Node.js than Debian's own (which is therefore
# not in the lists): when the system's is older than web/package.json names,
# or there is none, the project gets its own (the system's is left alone).
bash "$here/project-node.sh" install
