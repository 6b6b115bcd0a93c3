#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then a Node.js of
# the project's own when the system's is too old for the page build
# (project-node.sh). The lists live in
# scripts/packages/*.txt (one package per line, '#' starts a comment). Quick
# no-op when everything is already installed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mapfile -t wanted < <(cat "$here"/packages/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)

# Names that installed packages provide count as present: a machine whose
# nodejs comes from elsewhere (and provides npm) must not get Debian's npm.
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

# The page's tools need a newer Node.js than Debian 12's own: when the system's
# is older than web/package.json names, the project gets its own (the system's
# is left alone).
bash "$here/project-node.sh" install
