// What set-up and removal leave in the AI clients' files: numbers the program
// did not set keep their text.

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "rpc/client_config_fixture.h"
#include "services/client_integration/json_config_text.h"
#include "shared/strict_json.h"

namespace quarnelle::testing {
namespace {

using namespace client_config_testing;

// ---- the number-keeping reader and writer ---------------------------------

TEST(JsonConfigText, ReadsWhatTheStrictReaderReadsAndWritesAsDumpDoes) {
  const std::string deep_257 = std::string(257, '[') + std::string(257, ']');
  const std::string deep_256 = std::string(256, '[') + std::string(256, ']');
  const std::vector<std::string> texts = {
      R"({"a": {"b": [], "c": {}, "d": [true, false, null, "x\u00e9\n\"\\"], "e": "中文"}})",
      R"({"k": 1, "k": {"inner": [2.5, -0]}, "j": 3})",  // a repeated key: first place, last value
      R"(["a", ["b", ["c"]], {}])",
      R"("just text")",
      "  {\"a\": \"b\"}\n\t ",
      deep_256,
      "\xEF\xBB\xBF{}",  // a byte order mark
      std::string("{}\0{}", 5),
      "{\"a\": 1,}",
      "{\"a\": 1} // mine",
      "[1e400]",
      "[01]",
      "{\"a\" 1}",
      "[\"\xED\xA0\x80\"]",  // a lone surrogate written out
      "[\"\\ud800\"]",
      deep_257,
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(input_excerpt(text));
    const auto kept = ci::parse_json_keeping_numbers(text);
    const auto strict = parse_strict_json(text, last_repeated_key_wins());
    ASSERT_EQ(kept.has_value(), strict.has_value()) << (strict ? "" : strict.error().text);
    if (!kept) continue;
    EXPECT_EQ(ci::write_json_keeping_numbers(*strict), strict->dump(2));
    EXPECT_EQ(ojson::parse(ci::write_json_keeping_numbers(*kept)), *strict);
  }
  // Text that is not UTF-8 in a string the program sets is written as dump
  // writes it, with U+FFFD.
  const nlohmann::ordered_json odd = {{"command", "/opt/q\xFFmcp"}};
  EXPECT_EQ(ci::write_json_keeping_numbers(odd), "{\n  \"command\": \"/opt/q\uFFFDmcp\"\n}");
}

TEST(JsonConfigText, EveryNumberKeepsItsText) {
  const std::string text =
      "{\n  \"big\": 123456789012345678901234567890,\n  \"list\": [\n    -0,\n    -0.0,\n    1E+2,\n"
      "    3.1415926535897932,\n    18446744073709551616,\n    -9223372036854775809,\n    7\n  ]\n}";
  const auto kept = ci::parse_json_keeping_numbers(text);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(ci::write_json_keeping_numbers(*kept), text);
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(2).find("123456789012345678901234567890"), std::string::npos)
      << "the library alone would rewrite it";
}

// ---- set-up and removal ----------------------------------------------------

class ClientFiles : public ClientConfig {
 protected:
  fs::path file_of(const std::string& client) const {
    if (client == "claude_desktop") return home() / ".config" / "Claude" / "claude_desktop_config.json";
    if (client == "claude_code") return home() / ".claude.json";
    if (client == "cursor") return home() / ".cursor" / "mcp.json";
    return home() / ".codex" / "config.toml";
  }
  std::string remove_ok(const std::string& client, const std::optional<std::string>& config_path = {}) const {
    auto removed = ci::remove_mcp_from_client(app.state().db, client, config_path);
    EXPECT_TRUE(removed && removed->removed) << (removed ? "" : display_app_error(removed.error()));
    return removed ? removed->config_path : "";
  }
};

TEST_F(ClientFiles, NumbersTheProgramDidNotSetSurviveSetupAndRemovalByteForByte) {
  const std::vector<std::string> numbers = {"123456789012345678901234567890", "18446744073709551616",
                                            "-9223372036854775809", "3.1415926535897932", "-0", "-0.0", "1E+2"};
  std::string original = "{\n";
  for (std::size_t i = 0; i < numbers.size(); ++i) original += fmt::format("  \"n{}\": {},\n", i, numbers[i]);
  original += "  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\",\n      \"timeout\": [\n        " +
              numbers[0] + ",\n        " + numbers[4] + "\n      ]\n    }\n  }\n}";
  for (const char* client : {"claude_desktop", "claude_code", "cursor"}) {
    SCOPED_TRACE(client);
    const fs::path file = file_of(client);
    write_text(file, original);
    setup_ok({{"client", client}});
    const std::string written = read_text(file);
    for (std::size_t i = 0; i < numbers.size(); ++i)
      EXPECT_NE(written.find(fmt::format("\"n{}\": {},\n", i, numbers[i])), std::string::npos) << written;
    EXPECT_NE(written.find(numbers[0] + ",\n        " + numbers[4] + "\n"), std::string::npos) << written;
    remove_ok(client);
    EXPECT_EQ(read_text(file), original);
  }
}

}  // namespace
}  // namespace quarnelle::testing
