#pragma once
// For tests of what happens when the system has no thread to spare: caps the
// address space just above what the process maps now, so no further thread
// stack can be mapped, then starts threads until one fails, using up the
// stacks the C library keeps from ended threads. Run it in a child process
// (a death test): the cap stays. The started threads wait on `release`; count
// it down, then join them. Ends the process with code 3 when the cap cannot
// be set.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <latch>
#include <system_error>
#include <thread>
#include <vector>

namespace quarnelle::testing {

inline std::vector<std::thread> use_up_threads(std::latch& release) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const auto cap = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + (2 << 20));
  const rlimit limit{cap, cap};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  std::vector<std::thread> hoarders;
  try {
    for (;;) hoarders.emplace_back([&release] { release.wait(); });
  } catch (const std::system_error&) {
  }
  return hoarders;
}

}  // namespace quarnelle::testing
