#!/usr/bin/env bash
# Builds the headless targets with AddressSanitizer + UBSan into ./build-asan and
# runs their tests. The desktop program is left out: GTK and WebKit are not
# built for the sanitizers and their GUI tests run in the plain build.
# Line tables (-g1) are all a sanitizer report needs; full debug info would
# triple the build's size on disk. Each sanitized test program links the whole
# core, and a dozen such links at once can run the machine out of memory, so
# at most four link at a time while compiling uses every processor.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARNELLE_SANITIZE=ON -DQUARNELLE_BUILD_DESKTOP=OFF -DCMAKE_JOB_POOLS=link=4 -DCMAKE_JOB_POOL_LINK=link \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
cmake --build "$root/build-asan" -j "$(nproc)"
cd "$root/build-asan"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure -j "$(nproc)" "$@"
