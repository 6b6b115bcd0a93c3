#pragma once
// Runs a Debian tool (iconv, unzip, ...) from a test with an argument vector
// (never a shell) and collects what it wrote to standard output.

#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::testing {

struct ProgramOutcome {
  int exit_code = -1;  // -1 when the program could not be started or was killed
  std::string output;  // standard output; standard error passes through
};

ProgramOutcome run_program(const std::vector<std::string>& argv);

// As an outside program starts it: argv[0] is the program's path (no search),
// `environment` ("NAME=value" each) is its whole environment, and
// `standard_input` is all it reads before its input ends. The input is put in
// place before the start, so it must fit a pipe (64 KiB).
ProgramOutcome run_program_as_started(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                      std::string_view standard_input);

}  // namespace quarnelle::testing
