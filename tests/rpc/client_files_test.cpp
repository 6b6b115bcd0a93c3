// What set-up and removal leave in and beside the AI clients' files: numbers
// the program did not set keep their text, nothing is written through links
// planted beside a project's .mcp.json, the first-content backup is whole or
// absent on a full disk, and a file that gets a token is owner-only.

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

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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

TEST_F(ClientFiles, PlantedLinksInTheProjectFolderAreNeverWrittenThrough) {
  struct Case {
    const char* planted;  // the name in the project folder that is a link out of it
    bool dangling;
  };
  const Case cases[] = {
      {".mcp.json.quarnelle.tmp", false}, {".mcp.json.quarnelle.bak", false}, {".mcp.json.quarnelle.orig", false},
      {".mcp.json", false},               {".mcp.json.quarnelle.orig", true}, {".mcp.json.quarnelle.bak", true},
  };
  const std::string project_text = R"({"mcpServers": {"team": {"command": "t"}}})";
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.planted) + (c.dangling ? " (dangling)" : ""));
    const fs::path book = root_.path() / fmt::format("book{}", ++round);
    const fs::path outside = root_.path() / fmt::format("outside{}", round) / "victim.txt";
    fs::create_directories(outside.parent_path());
    if (!c.dangling) write_text(outside, "the user's own text\n");
    fs::create_directories(book);
    if (std::string(c.planted) != ".mcp.json") write_text(book / ".mcp.json", project_text);
    fs::create_symlink(outside, book / c.planted);

    auto result = setup({{"client", "claude_code"}, {"scope", "project"}, {"projectPath", book.string()}});
    if (c.dangling) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    } else {
      EXPECT_EQ(read_text(outside), "the user's own text\n");
    }
    EXPECT_TRUE(fs::is_symlink(book / c.planted));
    if (result) {
      ADD_FAILURE() << "written although a link holds " << c.planted;
      continue;
    }
    const std::string message = display_app_error(result.error());
    EXPECT_NE(message.find((book / c.planted).string()), std::string::npos) << message;
    EXPECT_NE(message.find("没有写入"), std::string::npos) << message;
    EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token"), 0);
    if (std::string(c.planted) != ".mcp.json") {
      EXPECT_EQ(read_text(book / ".mcp.json"), project_text);
    }
  }

  // Removal through a given path refuses the outward link as well.
  const fs::path linked = root_.path() / "book4" / ".mcp.json";
  auto removed = ci::remove_mcp_from_client(app.state().db, "claude_code", linked.string());
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().kind, AppErrorKind::InvalidInput);

  // A link within the folder is followed, and a stale temporary file of this
  // user's is replaced.
  const fs::path book = root_.path() / "linked-inside";
  write_text(book / "config" / "mcp.json", project_text);
  fs::create_symlink("config/mcp.json", book / ".mcp.json");
  write_text(book / "config" / "mcp.json.quarnelle.tmp", "left by a crash");
  setup_ok({{"client", "claude_code"}, {"scope", "project"}, {"projectPath", book.string()}});
  EXPECT_TRUE(fs::is_symlink(book / ".mcp.json"));
  EXPECT_TRUE(ojson::parse(read_text(book / "config" / "mcp.json"))["mcpServers"].contains("quarnelle"));
  EXPECT_EQ(names_in(book / "config"),
            (std::vector<std::string>{"mcp.json", "mcp.json.quarnelle.bak", "mcp.json.quarnelle.orig"}));
}

TEST_F(ClientFiles, AFileThatGetsATokenIsOwnerOnlyWhateverItsModeWas) {
  struct Case {
    const char* client;
    const char* content;
    unsigned mode;
  };
  const Case cases[] = {
      {"claude_code", R"({"theme": "dark"})", 0644},
      {"codex", "model = \"o3\"\n", 0664},
      {"cursor", "{}", 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    const fs::path file = file_of(c.client);
    write_text(file, c.content);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    // A backup left readable by an older version is replaced owner-only too.
    write_text(file.string() + ".quarnelle.bak", "older");
    ASSERT_EQ(::chmod((file.string() + ".quarnelle.bak").c_str(), 0644), 0);

    setup_ok({{"client", c.client}});
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.string() + ".quarnelle.orig"), 0600u);
    EXPECT_EQ(mode_of(file.string() + ".quarnelle.bak"), 0600u);
    EXPECT_EQ(read_text(file.string() + ".quarnelle.bak"), c.content);
    remove_ok(c.client);
    EXPECT_EQ(mode_of(file), 0600u);
  }
}

// A tmpfs of a given size mounted on a folder for the object's lifetime, to
// fill the disk for real. Mounting needs root; without it the test is skipped.
class SmallDisk {
 public:
  SmallDisk(fs::path at, std::string_view size) : at_(std::move(at)) {
    const std::string options = fmt::format("size={},mode=0700", size);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  bool grow(std::string_view size) {
    const std::string options = fmt::format("size={}", size);
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(ClientFiles, TheFirstContentBackupIsWholeOrAbsentOnAFullDisk) {
  struct Case {
    const char* client;
    std::string content;
  };
  // About 600 KiB of the user's own settings on a disk of 1 MiB: room for
  // the file, not for a second copy of it.
  std::string toml;
  std::string json = "{\n";
  for (int i = 0; i < 12000; ++i) {
    toml += fmt::format("setting_{:05} = \"{:040}\"\n", i, i);
    json += fmt::format("  \"setting_{:05}\": \"{:036}\",\n", i, i);
  }
  json += "  \"mcpServers\": {}\n}";
  const Case cases[] = {{"codex", toml}, {"claude_code", json}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    const fs::path file = file_of(c.client);
    const fs::path folder = file.parent_path();
    fs::create_directories(folder);
    SmallDisk disk(folder, "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
    write_text(file, c.content);
    ASSERT_EQ(read_text(file), c.content) << "the file itself fits";

    auto full = setup({{"client", c.client}});
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().kind, AppErrorKind::Io) << full.error().text;
    EXPECT_EQ(read_text(file), c.content);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{file.filename().string()}) << "no part of a copy is left";
    EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token"), 0);

    ASSERT_TRUE(disk.grow("8m"));
    setup_ok({{"client", c.client}});
    EXPECT_EQ(read_text(file.string() + ".quarnelle.orig"), c.content);
    EXPECT_EQ(read_text(file.string() + ".quarnelle.bak"), c.content);
    remove_ok(c.client);
    exec("DELETE FROM mcp_token");
  }
}

}  // namespace
}  // namespace quarnelle::testing
