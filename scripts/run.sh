#!/usr/bin/env bash
# Builds the desktop program (its front end is built into it) and quarnelle-mcp
# beside it (the server that the program sets up AI clients to start), then
# starts the program, under Xvfb when there is no display. Only the two
# programs are built: tests and benchmarks are left to build.sh and test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build "$root/build" -j "$(nproc)" --target quarnelle quarnelle-mcp
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$root/build/src/quarnelle" "$@"
fi
exec "$root/build/src/quarnelle" "$@"
