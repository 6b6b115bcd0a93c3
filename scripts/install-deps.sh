#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then checks that
# Node.js is new enough for the page build. The lists live in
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

# The page is built with Vite 7, which needs Node.js 20.19 or newer (Debian 12's
# own nodejs is 18): say so at once rather than fail deep in the build.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "install-deps: Node.js $(node --version) is too old for the page build; install Node.js 20.19 or newer (22 LTS works)" >&2
  exit 1
fi
