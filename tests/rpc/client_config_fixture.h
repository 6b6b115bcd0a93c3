#pragma once
// The AI-client set-up tests' fixture: HOME (and XDG_CONFIG_HOME) point into a
// temporary folder, a stand-in quarnelle-mcp lies beside a stand-in desktop
// program, and set-up is called as the window calls it.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/client_integration/client_setup.h"
#include "services/client_integration/client_targets.h"
#include "support/work_fixture.h"

namespace quarnelle::testing::client_config_testing {

namespace fs = std::filesystem;
namespace ci = client_integration;

inline std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
}

inline unsigned mode_of(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 0777;
}

class ClientConfig : public WorkTest {
 protected:
  ClientConfig() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    fs::create_directories(home());
    fs::create_directories(program_dir);
    write_text(program_dir / "quarnelle-mcp", "#!/bin/sh\n");
    ::setenv("HOME", home().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~ClientConfig() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  fs::path home() const { return root_.path() / "home"; }
  std::string sidecar() const { return (program_dir / "quarnelle-mcp").string(); }
  std::string endpoint() const { return (app.data_dir() / "mcp-rpc.json").string(); }

  // Set-up as the desktop program at `program` (by default one in a folder
  // beside a stand-in quarnelle-mcp) would do it.
  Result<ci::SetupResult> setup(const ojson& input, const std::optional<fs::path>& program = std::nullopt) const {
    auto decoded = ci::decode_record(input, RecordTag<ci::SetupInput>{});
    EXPECT_TRUE(decoded.has_value());
    return ci::setup_mcp_for_client(app.state().db, app.data_dir(), *decoded,
                                    program.value_or(program_dir / "quarnelle"));
  }
  ci::SetupResult setup_ok(const ojson& input) const {
    auto result = setup(input);
    EXPECT_TRUE(result.has_value()) << (result ? "" : display_app_error(result.error()));
    return result ? *result : ci::SetupResult{};
  }
  std::string token_of(const std::string& token_id) const {
    (void)token_id;
    return "";
  }
  // The token text stored in a JSON entry.
  static std::string json_token(const fs::path& file) {
    return ojson::parse(read_text(file))["mcpServers"]["quarnelle"]["env"]["QUARNELLE_TOKEN"];
  }

  TempDir root_{"quarnelle-clients"};
  fs::path program_dir = root_.path() / "program";

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quarnelle::testing::client_config_testing
