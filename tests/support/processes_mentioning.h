#pragma once
// Which processes are running with a given text in their command line (a
// test's data folder, which every ffmpeg of its renders names), read from
// /proc.

#include <sys/types.h>

#include <string>
#include <vector>

namespace quarnelle::testing {

// The processes other than this one whose command line holds `text`.
std::vector<pid_t> processes_mentioning(const std::string& text);

}  // namespace quarnelle::testing
