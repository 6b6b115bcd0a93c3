// scripts/install-deps.sh chooses its packages by the Debian release that an
// os-release file names: a package a release lacks is never asked for there
// (apt-get would stop at once), and what every release needs is asked for on
// each. Only the choice runs; nothing is installed.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(QUARNELLE_SOURCE_ROOT) / "scripts/install-deps.sh";

std::vector<std::string> chosen_for(const std::string& os_release) {
  TempDir dir("quarnelle-os-release");
  const fs::path file = dir.path() / "os-release";
  std::ofstream(file) << os_release;
  const ProgramOutcome outcome =
      run_program_as_started({"/bin/bash", kScript.string(), "--list", file.string()}, {}, "");
  EXPECT_EQ(outcome.exit_code, 0) << os_release;
  std::vector<std::string> names;
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

TEST(InstallDeps, EachReleaseGetsThePackageNamesItHas) {
  struct Case {
    const char* name;
    const char* os_release;
    const char* clang_tidy;  // the one clang-tidy package asked for
  };
  const Case cases[] = {
      {"Debian 12",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
       "VERSION=\"12 (bookworm)\"\nVERSION_CODENAME=bookworm\nID=debian\n",
       "clang-tidy-16"},
      {"Debian 13",
       "PRETTY_NAME=\"Debian GNU/Linux 13 (trixie)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"13\"\n"
       "VERSION=\"13 (trixie)\"\nVERSION_CODENAME=trixie\nDEBIAN_VERSION_FULL=13.2\nID=debian\n",
       "clang-tidy"},
      {"a later release, unquoted", "ID=debian\nVERSION_ID=14\nVERSION_CODENAME=forky\n", "clang-tidy"},
      {"testing, with no number",
       "PRETTY_NAME=\"Debian GNU/Linux forky/sid\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_CODENAME=forky\nID=debian\n",
       "clang-tidy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names = chosen_for(c.os_release);
    std::vector<std::string> tidy;
    std::ranges::copy_if(names, std::back_inserter(tidy),
                         [](const std::string& name) { return name.starts_with("clang-tidy"); });
    EXPECT_EQ(tidy, std::vector<std::string>{c.clang_tidy});
    // What every release needs, and no release condition left in a name.
    for (const char* needed : {"build-essential", "libcpp-httplib-dev", "libzip-dev", "ffmpeg", "clang-format"})
      EXPECT_TRUE(has(names, needed)) << needed;
    for (const std::string& name : names) EXPECT_EQ(name.find_first_of(":+ \t"), std::string::npos) << name;
    // The page's Node.js is the system's only when new enough, else the
    // project's own: Debian's nodejs and npm are never installed for it.
    EXPECT_FALSE(has(names, "nodejs"));
    EXPECT_FALSE(has(names, "npm"));
  }
}

}  // namespace
}  // namespace quarnelle::testing
