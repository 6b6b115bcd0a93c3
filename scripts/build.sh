#!/usr/bin/env bash
# Configures and builds into ./build (Ninja, RelWithDebInfo). Debug information
# is line tables only (-g1): enough for a backtrace with files and lines, while
# full debug information, copied into every test program that links the core,
# would need three times the disk.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@"
cmake --build "$root/build" -j "$(nproc)"
