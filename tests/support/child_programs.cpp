#include "support/child_programs.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "support/run_program.h"

extern char** environ;

namespace quarnelle::testing {

namespace {

constexpr std::string_view kRoleVariable = "QUARNELLE_TEST_CHILD_ROLE";
constexpr std::string_view kWordsVariable = "QUARNELLE_TEST_CHILD_WORDS";

std::map<std::string, ChildRole, std::less<>>& roles() {
  static std::map<std::string, ChildRole, std::less<>> registered;
  return registered;
}

ChildWords words_of(const char* joined) {
  ChildWords words;
  if (!joined || !*joined) return words;
  std::istringstream lines(joined);
  for (std::string word; std::getline(lines, word);) words.push_back(word);
  return words;
}

// Plays the role a parent asked for before the first test would run, once
// every test file's registrations are in, and ends the program there.
class ChildRoleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv(std::string(kRoleVariable).c_str());
    if (!name) return;
    const auto role = roles().find(std::string_view(name));
    int code = 124;
    if (role == roles().end()) {
      std::fprintf(stderr, "no child role named %s\n", name);
    } else {
      try {
        code = role->second(words_of(std::getenv(std::string(kWordsVariable).c_str())));
      } catch (...) {
        code = 126;
      }
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
};

[[maybe_unused]] const ::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new ChildRoleEnvironment);

}  // namespace

bool register_child_role(std::string name, ChildRole role) {
  return roles().emplace(std::move(name), std::move(role)).second;
}

namespace {

struct Invocation {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
};

std::optional<Invocation> child_invocation(std::string_view role, const ChildWords& words) {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (failed || !test) return std::nullopt;

  // The child's filter names this test only so that its program has a test to
  // run: the role ends the program before that test starts.
  Invocation invocation;
  invocation.argv = {program.string(), std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view text(*variable);
    if (text.starts_with("QUARNELLE_TEST_CHILD_")) continue;
    invocation.environment.emplace_back(text);
  }
  std::string joined;
  for (const std::string& word : words) joined += word + "\n";
  invocation.environment.push_back(std::string(kRoleVariable) + "=" + std::string(role));
  invocation.environment.push_back(std::string(kWordsVariable) + "=" + joined);
  return invocation;
}

}  // namespace

int run_child_program(std::string_view role, const ChildWords& words) {
  auto invocation = child_invocation(role, words);
  if (!invocation) return -1;
  // The child's standard output (GoogleTest's lines, the set-up's log) is
  // collected and let go.
  return run_program_as_started(invocation->argv, invocation->environment, "").exit_code;
}

pid_t start_child_program(std::string_view role, const ChildWords& words) {
  auto invocation = child_invocation(role, words);
  if (!invocation) return -1;
  std::vector<char*> argv;
  for (auto& text : invocation->argv) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> environment;
  for (auto& text : invocation->environment) environment.push_back(text.data());
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

long peak_resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

}  // namespace quarnelle::testing
