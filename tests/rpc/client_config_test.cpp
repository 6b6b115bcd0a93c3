// The quarnelle-mcp entry in the four AI clients' configuration files:
// golden files for each client, backups, shapes that are refused, project
// scope, links, removal with the token, discovery of instances and of the
// executable, and a user's file of a hundred thousand keys kept whole.
// HOME and XDG_CONFIG_HOME point into a temporary folder.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "rpc/client_config_fixture.h"
#include "services/client_integration/client_setup.h"
#include "services/client_integration/client_targets.h"
#include "shared/plain_json.h"
#include "shared/sha256.h"
#include "support/run_program.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

using namespace client_config_testing;

// Checks what connecting and disconnecting an AI client does to that client's own configuration
// file and to the mcp_token table. Each test puts a file, or none, under the temporary home, runs
// set-up or removal, and then compares the bytes or the parsed entry with what the user had
// before. File and table are checked together, because an entry holds the token text while the
// table holds its row: a refused set-up must leave neither behind, and a removal must take both.
// Later tests also start the server from a written entry and try paths and files that are hard to
// read.
TEST_F(ClientConfig, CursorGetsANewOwnerOnlyFileWithoutBackups) {
  ci::SetupResult result = setup_ok({{"client", "cursor"}});
  const fs::path file = home() / ".cursor" / "mcp.json";
  EXPECT_EQ(result.config_path, file.string());
  EXPECT_EQ(result.token_name, "Cursor");
  EXPECT_EQ(result.replaced_count, 0);
  const std::string token = json_token(file);
  // The whole text is compared, so indentation, key order and the missing final newline are all
  // fixed here. The token is new at each set-up and is therefore read back from the file first.
  EXPECT_EQ(read_text(file), "{\n  \"mcpServers\": {\n    \"quarnelle\": {\n      \"command\": \"" + sidecar() +
                                 "\",\n      \"env\": {\n        \"QUARNELLE_TOKEN\": \"" + token +
                                 "\",\n        \"QUARNELLE_RPC_ENDPOINT\": \"" + endpoint() +
                                 "\"\n      }\n    }\n  }\n}");
  EXPECT_EQ(mode_of(file), 0600u);
  // Both backups hold earlier content, and here there was no file to keep.
  EXPECT_FALSE(fs::exists(home() / ".cursor" / "mcp.json.quarnelle.bak"));
  EXPECT_FALSE(fs::exists(home() / ".cursor" / "mcp.json.quarnelle.orig"));
  EXPECT_EQ(text("SELECT id FROM mcp_token WHERE name = 'Cursor'"), result.token_id);
}

TEST_F(ClientConfig, ClaudeCodeKeepsEverythingElseAndBacksUp) {
  const fs::path file = home() / ".claude.json";
  // The old entry mixes what has to go (type, url, headers, args) with what is the user's and has
  // to stay (timeout and MINE in env).
  const std::string original = R"({
  "theme": "dark",
  "mcpServers": {
    "other": {"command": "x"},
    "quarnelle": {"type": "http", "url": "http://old", "headers": {}, "args": ["a"], "timeout": 5,
                  "env": {"MINE": "1", "QUARNELLE_TOKEN": "old"}}
  },
  "zeta": [1, 2]
})";
  write_text(file, original);
  setup_ok({{"client", "claude_code"}});
  ojson written = ojson::parse(read_text(file));
  const std::string token = json_token(file);
  // Kept keys hold their place and new ones follow: timeout and env stay first, command comes
  // after them. The empty strings are filled in below with the values of this run.
  ojson expected = ojson::parse(R"({"theme": "dark", "mcpServers": {"other": {"command": "x"},
      "quarnelle": {"timeout": 5, "env": {"MINE": "1", "QUARNELLE_TOKEN": "", "QUARNELLE_RPC_ENDPOINT": ""},
                    "command": ""}}, "zeta": [1, 2]})");
  expected["mcpServers"]["quarnelle"]["command"] = sidecar();
  expected["mcpServers"]["quarnelle"]["env"]["QUARNELLE_TOKEN"] = token;
  expected["mcpServers"]["quarnelle"]["env"]["QUARNELLE_RPC_ENDPOINT"] = endpoint();
  // Comparing the dumped text makes the order of the keys count too, at the top level as well as
  // inside the entry.
  EXPECT_EQ(written.dump(), expected.dump());
  EXPECT_EQ(read_text(home() / ".claude.json.quarnelle.orig"), original);
  EXPECT_EQ(read_text(home() / ".claude.json.quarnelle.bak"), original);

  const std::string first = read_text(file);
  ci::SetupResult second = setup_ok({{"client", "claude_code"}});
  // Setting up the same client again replaces its token instead of adding a second one, so the
  // table still has one row of that name.
  EXPECT_EQ(second.replaced_count, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token WHERE name = 'Claude Code'"), 1);
  EXPECT_EQ(read_text(home() / ".claude.json.quarnelle.orig"), original);
  // The two backups part ways on the second run: .orig stays the text from before the first
  // set-up, while .bak moves on to the text just before the latest write.
  EXPECT_EQ(read_text(home() / ".claude.json.quarnelle.bak"), first);
}

TEST_F(ClientConfig, WrongShapesAreRefusedAndTheNewTokenRolledBack) {
  struct Case {
    const char* client;
    fs::path file;
    std::string content;
    std::string item;
  };
  // Each case breaks one level, and the message must name exactly that level: the root,
  // mcp_servers, the entry, or the env inside the entry. The cases reuse two paths, which works
  // because write_text replaces the whole file.
  const std::vector<Case> cases = {
      {"cursor", home() / ".cursor" / "mcp.json", R"({"mcpServers": []})", "「mcpServers」"},
      {"cursor", home() / ".cursor" / "mcp.json", "[1]", "最外层"},
      {"codex", home() / ".codex" / "config.toml", "mcp_servers = 3\n", "「mcp_servers」"},
      {"codex", home() / ".codex" / "config.toml", "[mcp_servers]\nquarnelle = \"x\"\n", "「mcp_servers.quarnelle」"},
      {"codex", home() / ".codex" / "config.toml", "[mcp_servers.quarnelle]\nenv = 1\n",
       "「mcp_servers.quarnelle.env」"},
  };
  for (const Case& c : cases) {
    write_text(c.file, c.content);
    auto result = setup({{"client", c.client}});
    ASSERT_FALSE(result.has_value()) << c.content;
    EXPECT_EQ(display_app_error(result.error()),
              c.file.string() + " 里的" + c.item +
                  "格式不对（应为对象 / 表）。为免覆盖你原来的内容，Quarnelle 没有写入；请先手动改正这个文件");
    EXPECT_EQ(read_text(c.file), c.content);
    // Checked inside the loop, so a token left over from one refused case is not hidden by the
    // next.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token"), 0);
  }
  // Text that does not parse at all takes another way out than a wrong shape: an unclosed TOML
  // array gives a parse message, and a trailing comma in JSON gives the Json error kind.
  write_text(home() / ".codex" / "config.toml", "a = [\n");
  auto broken = setup({{"client", "codex"}});
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().text.starts_with("解析 Codex config.toml 失败：")) << broken.error().text;
  write_text(home() / ".cursor" / "mcp.json", "{\"a\": 1,}");
  EXPECT_EQ(setup({{"client", "cursor"}}).error().kind, AppErrorKind::Json);
}

TEST_F(ClientConfig, CodexKeepsCommentsAndLayoutAndRemovesCleanly) {
  const fs::path file = home() / ".codex" / "config.toml";
  const std::string original =
      "# my settings\nmodel = \"o3\"   # keep this comment\n\n[mcp_servers.other]\ncommand = 'other'\n"
      "args = [\n  \"--x\", # inline\n]\n\n# trailing comment\n[profiles.fast]\nmodel = \"mini\"\n";
  write_text(file, original);
  setup_ok({{"client", "codex"}});
  const std::string written = read_text(file);
  // The new tables are appended, so everything the user wrote, comments and odd spacing included,
  // must still be an exact prefix.
  ASSERT_TRUE(written.starts_with(original)) << written;
  const std::string added = written.substr(original.size());
  // 19 is the length of the searched text, QUARNELLE_TOKEN = and its opening quote, so token_at is
  // the first character of the token.
  const auto token_at = added.find("QUARNELLE_TOKEN = \"") + 19;
  // A token is 43 characters long. With another length the comparison of the whole added text
  // below would fail.
  const std::string token = added.substr(token_at, 43);
  EXPECT_EQ(added, "\n[mcp_servers.quarnelle]\ncommand = \"" + sidecar() +
                       "\"\n\n[mcp_servers.quarnelle.env]\nQUARNELLE_TOKEN = \"" + token +
                       "\"\nQUARNELLE_RPC_ENDPOINT = \"" + endpoint() + "\"\n");

  // A second setup edits the entry in place.
  setup_ok({{"client", "codex"}});
  const std::string again = read_text(file);
  EXPECT_TRUE(again.starts_with(original));
  // Equal size shows that values were swapped where they stand and no second table was added. The
  // text itself is not compared, since the token may differ.
  EXPECT_EQ(again.size(), written.size());
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token"), 1);

  auto removed = ci::remove_mcp_from_client(app.state().db, "codex", std::nullopt);
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->removed);
  EXPECT_TRUE(removed->token_revoked);
  // Removal gives back the original byte for byte, which includes taking out the blank line that
  // set-up put before its table.
  EXPECT_EQ(read_text(file), original);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token"), 0);

  // Removing an absent entry is a success that reports removed as false, and it leaves the file
  // alone.
  auto nothing = ci::remove_mcp_from_client(app.state().db, "codex", std::nullopt);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->removed);
  EXPECT_EQ(read_text(file), original);
}

TEST_F(ClientConfig, CodexEntriesOfOtherLayoutsAreEditedInTheirPlace) {
  const fs::path file = home() / ".codex" / "config.toml";
  struct Case {
    std::string before;
    // Lines that must stay, and keys that must be gone.
    std::vector<std::string> kept;
    // Searched for in the whole text after set-up, so a fragment may not survive anywhere in the
    // file.
    std::vector<std::string> gone;
  };
  // Four ways to write the same data: separate tables with comments and an array over several
  // lines, an env as an inline table, the entry itself inline beside a neighbour, and all of
  // mcp_servers inline with no entry yet. The last has nothing old to lose, so its list of gone
  // keys is empty.
  const std::vector<Case> cases = {
      {"[mcp_servers.quarnelle]\n# why\ncommand = \"old\"\nargs = [\n  \"a\",\n]\nurl = \"u\"\nstartup_timeout_sec = 20\n"
       "[mcp_servers.quarnelle.env]\nMINE = \"1\" # mine\nQUARNELLE_TOKEN = \"old\"\n",
       {"# why\n", "startup_timeout_sec = 20\n", "MINE = \"1\" # mine\n"},
       {"args", "url =", "\"old\""}},
      {"[mcp_servers.quarnelle]\ncommand = \"old\"\nenv = { MINE = \"1\" }\n", {"MINE = \"1\""}, {"\"old\""}},
      {"[mcp_servers]\nquarnelle = { command = \"old\", bearer_token = \"b\" }\nother = { command = \"o\" }\n",
       {"other = { command = \"o\" }\n"},
       {"bearer_token", "\"old\""}},
      {"mcp_servers = { other = { command = \"o\" } }\n", {"other"}, {}},
  };
  for (const Case& c : cases) {
    write_text(file, c.before);
    setup_ok({{"client", "codex"}});
    const std::string after = read_text(file);
    for (const auto& kept : c.kept) EXPECT_NE(after.find(kept), std::string::npos) << kept << " in\n" << after;
    for (const auto& gone : c.gone) EXPECT_EQ(after.find(gone), std::string::npos) << gone << " in\n" << after;
    EXPECT_TRUE(ci::has_server_entry("codex", file)) << after;
    // The key is written in the same form, with spaces around the equals sign, in tables and in
    // inline tables alike, so one search fits every layout.
    EXPECT_NE(after.find("QUARNELLE_RPC_ENDPOINT = \"" + endpoint() + "\""), std::string::npos) << after;
    auto removed = ci::remove_mcp_from_client(app.state().db, "codex", std::nullopt);
    ASSERT_TRUE(removed && removed->removed);
    EXPECT_FALSE(ci::has_server_entry("codex", file)) << read_text(file);
  }
}

TEST_F(ClientConfig, ScopesPathsAndLinks) {
  const fs::path book = root_.path() / "book";
  fs::create_directories(book / "src");
  // The .git folder lies one level above the project, so project_in_git is true only if the
  // parents of the project folder are looked at as well.
  fs::create_directories(root_.path() / ".git");
  // Blanks around the path and slashes at its end are dropped before it is used, which is why both
  // the file path and the token name below show the plain folder.
  ci::SetupResult project =
      setup_ok({{"client", "claude_code"}, {"scope", "project"}, {"projectPath", " " + book.string() + "/// "}});
  EXPECT_EQ(project.config_path, (book / ".mcp.json").string());
  EXPECT_EQ(project.token_name, "Claude Code · 项目 " + book.string());
  EXPECT_TRUE(project.project_in_git);

  // Turns a set-up into one comparable text: ok, or the message the user would see.
  auto message = [&](const ojson& input) {
    auto result = setup(input);
    return result ? std::string("ok") : display_app_error(result.error());
  };
  // A lone slash is stripped like any trailing slash and leaves an empty path, so nothing follows
  // the colon in the message.
  EXPECT_EQ(message({{"client", "claude_code"}, {"scope", "project"}, {"projectPath", "/"}}),
            "参数无效: 项目目录不存在或不是绝对路径：");
  EXPECT_EQ(message({{"client", "claude_code"}, {"scope", "project"}}), "参数无效: project 作用域必须传 project_path");
  EXPECT_EQ(message({{"client", "cursor"}, {"scope", "project"}, {"projectPath", book.string()}}),
            "参数无效: Cursor 不支持项目作用域（只有 Claude Code 认项目级 .mcp.json）");
  EXPECT_EQ(message({{"client", "cursor"}, {"scope", "team"}}), "参数无效: 未知作用域 team");
  EXPECT_EQ(message({{"client", "vscode"}}),
            "参数无效: 未知客户端 vscode（支持 claude_code / codex / claude_desktop / cursor）");
  // A given path has to be one of the discovered targets. The tilde is not expanded, so even the
  // short form of the global file is refused.
  EXPECT_EQ(message({{"client", "claude_code"}, {"configPath", "~/.claude.json"}}),
            "参数无效: 非法的目标配置路径（不在可接入实例列表内）：~/.claude.json");
  // The one token belongs to the project set-up at the top; the refused calls left none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token"), 1);

  ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
  // The fixture unsets XDG_CONFIG_HOME, so it is set just before this check. It moves the Claude
  // Desktop file out of the home folder, and the fixture's destructor puts the variable back.
  EXPECT_EQ(setup_ok({{"client", "claude_desktop"}}).config_path,
            (root_.path() / "config" / "Claude" / "claude_desktop_config.json").string());

  // A linked file: its target is rewritten, backups beside the target.
  const fs::path real = root_.path() / "dotfiles" / "mcp.json";
  write_text(real, R"({"keep": true})");
  fs::create_directories(home() / ".cursor");
  fs::create_symlink(real, home() / ".cursor" / "mcp.json");
  setup_ok({{"client", "cursor"}});
  // The link must survive: replacing it with a regular file would cut the user's file off from the
  // place it is kept in.
  EXPECT_TRUE(fs::is_symlink(home() / ".cursor" / "mcp.json"));
  EXPECT_TRUE(ojson::parse(read_text(real))["keep"]);
  EXPECT_TRUE(fs::exists(root_.path() / "dotfiles" / "mcp.json.quarnelle.orig"));
}

TEST_F(ClientConfig, DiscoveryFindsInstancesAndTheExecutable) {
  // The folders are chosen to catch sorting by text, which would put 10 before 2. The folder
  // ending in x has no number, and number 3 is a file rather than a folder, so neither becomes a
  // target.
  fs::create_directories(home() / ".claude-instance-10");
  fs::create_directories(home() / ".claude-instance-2");
  fs::create_directories(home() / ".claude-instance-x");
  write_text(home() / ".claude-instance-3", "");
  // An entry with a value of the wrong type still counts as integrated: here it is the number 1.
  write_text(home() / ".claude-instance-10" / ".claude.json", R"({"mcpServers": {"quarnelle": 1}})");
  auto targets = ci::discover_mcp_targets("claude_code");
  ASSERT_TRUE(targets.has_value());
  // The global file and the instances 2 and 10. The global one is listed although no such file
  // exists.
  ASSERT_EQ(targets->size(), 3u);
  EXPECT_TRUE((*targets)[0].is_global);
  EXPECT_EQ((*targets)[1].instance_number, 2u);
  EXPECT_EQ((*targets)[2].instance_number, 10u);
  EXPECT_TRUE((*targets)[2].integrated);
  // A path taken from the discovery is accepted as configPath, and this writes the entry of
  // instance 2.
  EXPECT_TRUE(setup({{"client", "claude_code"}, {"configPath", (*targets)[1].file.string()}}).has_value());

  ojson status = ok("mcp_client_status");
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(status[0]["client"], "claude_code");
  // Connected although the global file was never written: an entry in an instance is enough.
  EXPECT_EQ(status[0]["connected"], true);
  EXPECT_EQ(status[0]["multiInstance"], true);
  EXPECT_EQ(status[1]["client"], "codex");
  EXPECT_EQ(status[2]["label"], "Claude Desktop");
  EXPECT_EQ(status[3]["connected"], false);
  // The global target carries no instance number, which reaches the window as null.
  EXPECT_EQ(status[3]["targets"][0]["instanceNumber"], nullptr);

  EXPECT_EQ(ci::resolve_sidecar_path(program_dir / "quarnelle"), program_dir / "quarnelle-mcp");
  const fs::path tree = root_.path() / "tree";
  write_text(tree / "binaries" / "quarnelle-mcp-x86_64", "");
  write_text(tree / "binaries" / "quarnelle-mcp-aarch64", "");
  // The program's folder is tree/a/b, so the match lies in a binaries folder two levels up. Of the
  // two files there the one first by name is taken, although it was written second.
  EXPECT_EQ(ci::resolve_sidecar_path(tree / "a" / "b" / "quarnelle"), tree / "binaries" / "quarnelle-mcp-aarch64");
  EXPECT_EQ(ci::resolve_sidecar_path(root_.path() / "nowhere" / "quarnelle"), std::nullopt);
  // With no known program path there is nowhere to look, which is reported as a kind and not as an
  // error.
  EXPECT_EQ(ci::resolve_sidecar_info(std::nullopt).kind, "missing");
  fs::create_directories(tree / "target" / "debug");
  write_text(tree / "target" / "debug" / "quarnelle-mcp", "");
  EXPECT_EQ(ci::resolve_sidecar_info(tree / "target" / "debug" / "quarnelle").kind, "dev");
  ojson info = ojson(ci::resolve_sidecar_info(program_dir / "quarnelle"));
  EXPECT_EQ(info, (ojson{{"found", true},
                         {"path", sidecar()},
                         {"kind", "other"},
                         {"exists", true},
                         {"flavor", "prod"},
                         {"entryName", "quarnelle"}}));
}

// How long this takes is bench_client_config's.
TEST_F(ClientConfig, AFileOfAHundredThousandKeysIsReadAndSetUpKeepingEveryKey) {
  const fs::path file = home() / ".claude.json";
  std::string text = "{\n";
  // Each line is 46 bytes long (14 for the key, 22 for the value and 10 for quotes, blanks and
  // punctuation), so the keys come to 4.6 million bytes. The six digits make the position of a key
  // readable from its name.
  for (int i = 0; i < 100'000; ++i) text += fmt::format("  \"project-{:06}\": \"{}\",\n", i, std::string(22, 'v'));
  text += "  \"mcpServers\": {\"other\": {\"command\": \"x\"}}\n}\n";
  ASSERT_GT(text.size(), 4'200'000u);
  write_text(file, text);

  ojson status = ok("mcp_client_status");
  EXPECT_EQ(status[0]["client"], "claude_code");
  EXPECT_EQ(status[0]["connected"], false);
  setup_ok({{"client", "claude_code"}});
  status = ok("mcp_client_status");
  EXPECT_EQ(status[0]["connected"], true);

  // Every key of the user's stays, in its place.
  const std::optional<ojson> written = parse_plain_json(read_text(file));
  ASSERT_TRUE(written);
  // The 100,000 project keys and mcpServers.
  ASSERT_EQ(written->size(), 100'001u);
  EXPECT_EQ(written->begin().key(), "project-000000");
  // First and last key at their old positions, together with the size, show that nothing was
  // dropped or moved behind the entry.
  EXPECT_EQ(std::next(written->begin(), 99'999).key(), "project-099999");
  EXPECT_EQ((*written)["mcpServers"]["other"], (ojson{{"command", "x"}}));
}

TEST_F(ClientConfig, RemovingDeletesTheEntrysTokenOnly) {
  const fs::path file = home() / ".cursor" / "mcp.json";
  // The neighbour is an empty object, so a clean-up that drops empty tables too eagerly would show
  // in the last comparison.
  write_text(file, R"({"mcpServers": {"other": {}}})");
  auto untouched = ci::remove_mcp_from_client(app.state().db, "cursor", std::nullopt);
  ASSERT_TRUE(untouched.has_value());
  EXPECT_FALSE(untouched->removed);
  // No entry means no write, and so no backup either.
  EXPECT_FALSE(fs::exists(home() / ".cursor" / "mcp.json.quarnelle.bak"));
  setup_ok({{"client", "cursor"}});
  // A token that belongs to no entry. It must outlive the removal, which may delete only the token
  // of the entry it takes out.
  ok("create_mcp_token", {{"name", "kept"}, {"readOnly", false}});
  ojson removed = ok("remove_mcp_from_client", {{"client", "cursor"}});
  EXPECT_EQ(removed, (ojson{{"configPath", file.string()}, {"removed", true}, {"tokenRevoked", true}}));
  // Only the entry goes; mcpServers stays because the neighbour is still in it.
  EXPECT_EQ(ojson::parse(read_text(file)), ojson::parse(R"({"mcpServers": {"other": {}}})"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token"), 1);
}

// How an AI client starts the server of an entry: the command with the
// entry's args, and the entry's env as the whole environment.
struct StartedEntry {
  // The command comes first, as argv[0], followed by the args.
  std::vector<std::string> argv;
  // One NAME=value string for each variable, the form in which a process receives its environment.
  std::vector<std::string> environment;
};

StartedEntry json_entry(const fs::path& file) {
  const ojson entry = ojson::parse(read_text(file))["mcpServers"]["quarnelle"];
  StartedEntry started{{entry["command"].get<std::string>()}, {}};
  // An entry without args is normal, since set-up drops old ones, so a missing list counts as an
  // empty one.
  for (const auto& arg : entry.value("args", ojson::array())) started.argv.push_back(arg.get<std::string>());
  for (const auto& [name, value] : entry["env"].items())
    started.environment.push_back(name + "=" + value.get<std::string>());
  return started;
}

StartedEntry toml_entry(const fs::path& file) {
  const toml::table root = toml::parse_file(file.string());
  // Both this line and the loop over env dereference the table without a test, so the file must
  // already hold a written entry. The caller makes sure of that by asserting that set-up
  // succeeded.
  const toml::table& entry = *root["mcp_servers"]["quarnelle"].as_table();
  StartedEntry started{{entry["command"].value<std::string>().value_or("")}, {}};
  if (const toml::array* args = entry["args"].as_array())
    for (const auto& arg : *args) started.argv.push_back(arg.value<std::string>().value_or(""));
  for (const auto& [name, value] : *entry["env"].as_table())
    started.environment.push_back(std::string(name.str()) + "=" + value.value<std::string>().value_or(""));
  return started;
}

// The tool names that the started server lists after the MCP handshake.
std::vector<std::string> listed_tools(const StartedEntry& entry) {
  // Three messages, one on each line as MCP over stdio wants them: the initialize request with id
  // 1, the notification that ends the handshake and has no id, and the tools/list request with id
  // 2.
  const std::string input = ojson{{"jsonrpc", "2.0"},
                                  {"id", 1},
                                  {"method", "initialize"},
                                  {"params",
                                   {{"protocolVersion", "2025-11-25"},
                                    {"capabilities", ojson::object()},
                                    {"clientInfo", {{"name", "set-up test"}, {"version", "1"}}}}}}
                                .dump() +
                            "\n" + ojson{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n" +
                            ojson{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}.dump() + "\n";
  const ProgramOutcome outcome = run_program_as_started(entry.argv, entry.environment, input);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  std::vector<std::string> names;
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) {
    const ojson message = ojson::parse(line, nullptr, false);
    // Lines that are not JSON are passed over, since parsing with exceptions off marks them as
    // discarded. So is the answer to initialize; only id 2 carries the tools.
    if (message.is_discarded() || message.value("id", 0) != 2) continue;
    for (const auto& tool : message["result"]["tools"]) names.push_back(tool["name"].get<std::string>());
  }
  return names;
}

TEST_F(ClientConfig, TheBuildsOwnQuarnelleMcpIsFoundAndStartsFromTheEntryAsWritten) {
  // The desktop program as the build leaves it; the test program runs
  // elsewhere, so the lookup is given that program's path.
  const fs::path program = fs::path(QUARNELLE_PROGRAM_DIR) / "quarnelle";
  const fs::path built = fs::path(QUARNELLE_PROGRAM_DIR) / "quarnelle-mcp";
  const ci::SidecarInfo info = ci::resolve_sidecar_info(program);
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.path, built.string());

  // One client with a JSON file and one with a TOML file, so both ways of writing an entry are
  // started for real.
  for (const char* client : {"cursor", "codex"}) {
    SCOPED_TRACE(client);
    auto written = setup({{"client", client}}, program);
    ASSERT_TRUE(written.has_value()) << display_app_error(written.error());
    const StartedEntry entry =
        std::string(client) == "codex" ? toml_entry(written->config_path) : json_entry(written->config_path);
    // Exactly the path and no arguments: set-up writes no args of its own.
    EXPECT_EQ(entry.argv, std::vector<std::string>{built.string()});
    // The server gets nothing but the entry's env, so it cannot lean on a variable that happens to
    // be set for the test program.
    const std::vector<std::string> tools = listed_tools(entry);
    EXPECT_NE(std::find(tools.begin(), tools.end(), "list_projects"), tools.end()) << tools.size();
  }
}

TEST_F(ClientConfig, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  // The byte FF cannot occur in UTF-8, yet it is valid in a Linux file name. JSON cannot carry it,
  // so the replies show U+FFFD in its place.
  const fs::path odd_home = root_.path() / "home\xFF";
  const std::string shown_home = (root_.path() / "home\uFFFD").string();
  fs::create_directories(odd_home / ".codex-instance-1");
  write_text(odd_home / ".claude.json", R"({"mcpServers": {"quarnelle": {}}})");
  ::setenv("HOME", odd_home.c_str(), 1);

  ojson status = ok("mcp_client_status");
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(status[0]["configPath"], shown_home + "/.claude.json");
  // True only if the file was opened by its real path, because no folder with the shown name
  // exists.
  EXPECT_EQ(status[0]["connected"], true);
  // Index 1 is the instance; index 0 is the global file.
  EXPECT_EQ(status[1]["targets"][1]["configPath"], shown_home + "/.codex-instance-1/config.toml");
  ojson targets = ok("discover_mcp_targets", {{"client", "codex"}});
  ASSERT_EQ(targets.size(), 2u);
  const std::string instance = targets[1]["configPath"];
  EXPECT_EQ(instance, shown_home + "/.codex-instance-1/config.toml");

  // The shown text names the file behind it.
  ci::SetupResult written = setup_ok({{"client", "codex"}, {"configPath", instance}});
  EXPECT_EQ(written.config_path, instance);
  // Looked up through the real bytes: the entry must be in the existing folder, not in a new one
  // named after the shown text.
  EXPECT_TRUE(ci::has_server_entry("codex", odd_home / ".codex-instance-1" / "config.toml"));
  EXPECT_EQ(ok("remove_mcp_from_client", {{"client", "codex"}, {"configPath", instance}}),
            (ojson{{"configPath", instance}, {"removed", true}, {"tokenRevoked", true}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token"), 0);
}

TEST_F(ClientConfig, CodexEntryLandsInItsOwnTableWhateverTheEmptySectionLooksLike) {
  const fs::path file = home() / ".codex" / "config.toml";
  // Places where adding a key can go wrong: a header with no newline after it, one ending in CRLF,
  // one with a comment behind it, an entry whose only key is about to be removed, and an env
  // header at the very end of the file.
  const std::vector<std::string> befores = {
      "[mcp_servers.quarnelle]\n",
      "[mcp_servers.quarnelle]",
      "[mcp_servers.quarnelle]\r\n",
      "[mcp_servers.quarnelle] # mine\n",
      "model = \"o3\"\n\n[mcp_servers.quarnelle]\n",
      "[mcp_servers.quarnelle]\nargs = [\"--old\"]\n",
      "[mcp_servers.quarnelle]\n[mcp_servers.quarnelle.env]",
  };
  for (const std::string& before : befores) {
    SCOPED_TRACE(before);
    write_text(file, before);
    setup_ok({{"client", "codex"}});
    const std::string after = read_text(file);
    toml::table parsed;
    // Written text that is no longer valid TOML fails here with the whole file in the message.
    // FAIL ends the test, so the other texts are not tried after that.
    try {
      parsed = toml::parse(after);
    } catch (const toml::parse_error& error) {
      FAIL() << error.what() << " in\n" << after;
    }
    const toml::table* entry = parsed["mcp_servers"]["quarnelle"].as_table();
    ASSERT_NE(entry, nullptr) << after;
    // Read from the parsed table and not searched for in the text, since a key that slipped into a
    // neighbouring table would still be found by a search.
    EXPECT_EQ((*entry)["command"].value<std::string>(), sidecar()) << after;
    EXPECT_FALSE(entry->contains("args")) << after;
    const toml::table* env = (*entry)["env"].as_table();
    ASSERT_NE(env, nullptr) << after;
    // Exactly the token and the endpoint, because none of these texts has a variable of the user's
    // in env.
    EXPECT_EQ(env->size(), 2u) << after;
    EXPECT_EQ((*env)["QUARNELLE_RPC_ENDPOINT"].value<std::string>(), endpoint()) << after;
    const std::string token = (*env)["QUARNELLE_TOKEN"].value<std::string>().value_or("");
    // The table stores the SHA-256 of a token, so hashing the text in the file must lead to
    // exactly one row. That ties the written entry to a token that exists.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token WHERE token_hash = '" + sha256_hex(token) + "'"), 1) << after;
    if (before.find("# mine") != std::string::npos) {
      EXPECT_NE(after.find("# mine"), std::string::npos) << after;
    }
    if (before.starts_with("model")) {
      EXPECT_TRUE(after.starts_with("model = \"o3\"\n")) << after;
    }
  }
}

// Files that cannot be read whole: a FIFO (which would block an open), a link
// to an endless device or to a pseudo-file without end, a file beyond the
// clients' own read cap (64 MiB) or beyond that of every file.
TEST_F(ClientConfig, ConfigurationFilesThatCannotBeReadAreNotIntegratedAndNeverWritten) {
  struct Case {
    const char* client;
    fs::path file;
    const char* kind;
  };
  // Every kind is tried with a TOML and with a JSON client, because the two formats must both stop
  // before parsing.
  const std::vector<Case> cases = {
      {"codex", home() / ".codex" / "config.toml", "fifo"},
      {"claude_code", home() / ".claude.json", "fifo"},
      {"codex", home() / ".codex" / "config.toml", "zero"},
      {"claude_code", home() / ".claude.json", "zero"},
      {"codex", home() / ".codex" / "config.toml", "pagemap"},
      {"claude_code", home() / ".claude.json", "pagemap"},
      {"codex", home() / ".codex" / "config.toml", "over the clients' cap"},
      {"claude_code", home() / ".claude.json", "over the clients' cap"},
      {"codex", home() / ".codex" / "config.toml", "huge"},
      {"claude_code", home() / ".claude.json", "huge"},
  };
  auto over_cap = [](const std::string& kind) {
    // One byte over each limit: 1,073,741,825 for the general one and 67,108,865 for the clients'
    // own.
    return kind == "huge" ? (std::uintmax_t{1} << 30) + 1 : (std::uintmax_t{64} << 20) + 1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " " + c.kind);
    fs::create_directories(c.file.parent_path());
    const std::string kind = c.kind;
    if (kind == "fifo") {
      // Opening a FIFO to read waits for a writer, and there is none here, so a plain open would
      // hang the test.
      ASSERT_EQ(::mkfifo(c.file.c_str(), 0600), 0);
    } else if (kind == "zero") {
      fs::create_symlink("/dev/zero", c.file);
    } else if (kind == "pagemap") {
      fs::create_symlink("/proc/self/pagemap", c.file);  // a regular file of size 0 that reads on and on
    } else {
      // For the JSON client the file begins with a complete entry, so reading just the first part
      // would wrongly report it as integrated.
      write_text(c.file, "{\"mcpServers\": {\"quarnelle\": {}}}\n");
      fs::resize_file(c.file, over_cap(kind));  // sparse: nothing is written to the disk
    }

    const ojson status = ok("mcp_client_status");
    // The status list has a fixed order, with claude_code at 0 and codex at 1.
    const ojson& client = status[c.client == std::string("codex") ? 1 : 0];
    EXPECT_EQ(client["targets"][0]["integrated"], false);
    EXPECT_EQ(client["connected"], false);

    auto written = setup({{"client", c.client}});
    ASSERT_FALSE(written.has_value());
    // An I/O error and not a parse error: the content must not reach the parser.
    EXPECT_EQ(written.error().kind, AppErrorKind::Io) << written.error().text;
    // A set-up that cannot read the file leaves no token behind, just as with a wrong shape.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token"), 0);
    const CommandReply removed = call("remove_mcp_from_client", {{"client", c.client}});
    ASSERT_EQ(removed.kind, CommandReplyKind::error) << removed.value.dump();
    EXPECT_EQ(removed.value.value("code", ""), "IO_ERROR");

    // The user's file is as it was, and nothing was put beside it.
    std::error_code error;
    if (kind == "fifo") {
      // symlink_status asks about the path without opening it, so this check cannot block on the
      // FIFO.
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(c.file)));
    } else if (kind == "zero") {
      // Reads the link itself. With the error code a path that is no longer a link gives an empty
      // result, which fails the comparison instead of throwing.
      EXPECT_EQ(fs::read_symlink(c.file, error), fs::path("/dev/zero"));
    } else if (kind == "pagemap") {
      EXPECT_EQ(fs::read_symlink(c.file, error), fs::path("/proc/self/pagemap"));
    } else {
      EXPECT_EQ(fs::file_size(c.file), over_cap(kind));
    }
    // The temporary file is looked for too, so a write that was begun and given up would also be
    // noticed.
    for (const char* side : {".quarnelle.bak", ".quarnelle.orig", ".quarnelle.tmp"})
      EXPECT_FALSE(fs::exists(c.file.string() + side));
    // The next case may use the same path, and mkfifo and create_symlink both fail on one that
    // exists. For a link this removes the link and not its target.
    fs::remove(c.file);
  }
}

}  // namespace
}  // namespace quarnelle::testing
