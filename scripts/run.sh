#!/usr/bin/env bash
# Builds, then starts the desktop program (under Xvfb when there is no display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a "$root/build/src/quarnelle" "$@"
fi
exec "$root/build/src/quarnelle" "$@"
