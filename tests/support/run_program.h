#pragma once
// Runs a Debian tool (iconv, unzip, ...) from a test with an argument vector
// (never a shell) and collects what it wrote to standard output.

#include <string>
#include <vector>

namespace quarnelle::testing {

struct ProgramOutcome {
  int exit_code = -1;  // -1 when the program could not be started or was killed
  std::string output;  // standard output; standard error passes through
};

ProgramOutcome run_program(const std::vector<std::string>& argv);

}  // namespace quarnelle::testing
