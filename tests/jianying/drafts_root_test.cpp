/*
 * Checks which draft names are accepted, which folder is taken as the JianYing drafts root, and
 * how a new draft is entered in JianYing's registry file. The fixture points the data folder at a
 * temporary home before it builds the app, so its tests start with no registry. The root tests
 * then add candidate folders one by one and ask again, so the order of the steps matters.
 * Registration is checked by reading the registry back, byte for byte where it must stay
 * untouched.
 */
#include "services/jianying/drafts_root.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "database/settings_store.h"
#include "shared/atomic_file.h"
#include "support/environment_variable.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// COM0 and LPT10 pass because the numbered device names run from 1 to 9, while lpt3.mp4 is refused
// since neither lower case nor an extension frees a reserved name. A leading space is fine, a
// trailing one is not.
TEST(JianyingDraftName, RefusesWhatCannotBeOneFolderNameAndKeepsTheRest) {
  struct Case {
    const char* name;
    bool accepted;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"第一章", true}, {" 前有空格", true}, {"COM0", true}, {"LPT10", true}, {"a.b", true},
           {"", false}, {"   ", false}, {"a/b", false}, {"a\\b", false}, {"C:x", false}, {".", false},
           {"..", false}, {"结尾点.", false}, {"结尾空格 ", false}, {"lpt3.mp4", false}, {"Aux", false},
           {"con", false}, {"a*b", false}, {"a?b", false}, {"a\"b", false}, {"a|b", false}, {"a\tb", false}}) {
    const Status checked = jianying::check_draft_name(c.name);
    EXPECT_EQ(checked.has_value(), c.accepted) << '"' << c.name << '"';
    if (!checked) {
      EXPECT_EQ(checked.error().kind, AppErrorKind::InvalidInput);
      EXPECT_EQ(checked.error().text,
                "草稿名无效：只能是单个合法文件夹名（不能为空，不能含 / \\ : * ? \" < > |，不能是 . 或 ..，"
                "不能以点或空格结尾，不能是 CON / NUL / COM1 等保留名）");
    }
  }
}

// A user data folder of the test's own, with JianYing's registry folder in it.
class JianyingRootTest : public ::testing::Test {
 protected:
  TempDir home{"jianying-home"};
  EnvironmentVariable data_home{"XDG_DATA_HOME", home.path().c_str()};
  // Cleared so that a value from the shell running the tests cannot win over the roots set up
  // here.
  EnvironmentVariable variable{jianying::kDraftsDirVariable, nullptr};
  fs::path registry_folder = home / "JianyingPro/User Data/Projects/com.lveditor.draft";
  fs::path registry = registry_folder / "root_meta_info.json";
  TestApp app;

  fs::path make_dir(const char* name) {
    fs::create_directories(home / name);
    return home / name;
  }
  void write_registry(const std::string& text) {
    fs::create_directories(registry_folder);
    std::ofstream(registry, std::ios::binary) << text;
  }
  std::string registry_text() { return read_file_bytes(registry).value(); }
  fs::path root() { return jianying::resolve_jianying_drafts_root(app.state().db).value(); }
};

TEST_F(JianyingRootTest, TheVariableWinsThenTheSettingThenTheNewestListedRootThenTheDefault) {
  EXPECT_EQ(root(), registry_folder);  // nothing found: the registry's folder, not tested

  {
    // The drive folders a Windows install would use, relative to the working
    // folder here: drives in order C to H, each with its three places in turn.
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is put back before the block ends.
    fs::current_path(home.path());
    fs::create_directories("E:/cache/jianying/JianyingPro Drafts");
    fs::create_directories("D:/jianying/JianyingPro Drafts");
    // Each folder added from here on outranks the one found before: D beats E, the drive's top
    // beats its jianying folder, and C beats D even with its cache place.
    EXPECT_EQ(root(), fs::path("D:/jianying/JianyingPro Drafts"));
    fs::create_directories("D:/JianyingPro Drafts");
    EXPECT_EQ(root(), fs::path("D:/JianyingPro Drafts"));
    fs::create_directories("C:/cache/jianying/JianyingPro Drafts");
    EXPECT_EQ(root(), fs::path("C:/cache/jianying/JianyingPro Drafts"));
    fs::remove_all("C:");
    fs::remove_all("D:");
    fs::remove_all("E:");
    fs::current_path(previous);
  }

  const fs::path a = make_dir("a"), b = make_dir("b");
  write_registry(ordered_json{{"all_draft_store",
                               {{{"draft_root_path", a.string()}}, {{"draft_root_path", b.string()}}}}}
                     .dump());
  // b wins over a, being made later and listed later; once b is gone from disk its entry is
  // skipped and a is taken.
  EXPECT_EQ(root(), b);
  fs::remove(b);
  EXPECT_EQ(root(), a);

  const fs::path chosen = make_dir("chosen");
  // The setting is stored with blanks around it, and the path must still match without them.
  ASSERT_TRUE(upsert_app_config(app.state().db, jianying::kDraftsDirSetting, "  " + chosen.string() + " "));
  EXPECT_EQ(root(), chosen);

  const fs::path from_variable = make_dir("from variable");
  std::ofstream(home / "a file") << "x";
  // A file or a missing path in the variable does not count as a root, so the setting still
  // decides.
  for (const fs::path& passed_over : {home / "a file", home / "missing"}) {
    EnvironmentVariable v{jianying::kDraftsDirVariable, passed_over.c_str()};
    EXPECT_EQ(root(), chosen) << passed_over;
  }
  EnvironmentVariable v{jianying::kDraftsDirVariable, from_variable.c_str()};
  EXPECT_EQ(root(), from_variable);
}

TEST_F(JianyingRootTest, ABrokenRegistryIsPassedOverSilently) {
  for (const char* text : {"not json", R"({"all_draft_store": {"x": 1}})", "[1]"}) {
    write_registry(text);
    EXPECT_EQ(root(), registry_folder) << text;
  }
}

TEST_F(JianyingRootTest, ARelativeDataHomeIsPassedOverForTheHomeFolder) {
  EnvironmentVariable relative_data_home{"XDG_DATA_HOME", "relative/path"};
  EnvironmentVariable no_home{"HOME", nullptr};
  // Without HOME the account's home is asked.
  const auto found = jianying::resolve_jianying_drafts_root(app.state().db);
  ASSERT_TRUE(found);
  // The account's home differs between machines, so the check just rules out the relative path.
  EXPECT_FALSE(found->string().starts_with("relative"));
}

TEST_F(JianyingRootTest, RegistrationPutsTheDraftFirstOnceAndNeverCreatesOrBreaksTheRegistry) {
  LogCapture log{"quarnelle_lib::services::jianying"};
  // Without a registry file, registering does nothing: no file appears and nothing is logged.
  jianying::register_jianying_draft("ID", "第一章", "/drafts/第一章", "/drafts", 5);
  EXPECT_FALSE(fs::exists(registry));
  EXPECT_TRUE(log.messages().empty());

  // Not JSON, and JSON nested so deep that writing it back would overflow the
  // stack: both are left as they are, with one log line each.
  const std::string deep =
      R"({"all_draft_store":[],"x":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  std::size_t lines = 0;
  for (const std::string& text : {std::string("{ broken"), deep}) {
    write_registry(text);
    jianying::register_jianying_draft("ID", "第一章", "/drafts/第一章", "/drafts", 5);
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print about two million characters on a
    // failure.
    EXPECT_TRUE(registry_text() == text);
    const auto messages = log.messages();
    // The capture keeps earlier messages, so the count must be 1 after the first text and 2 after
    // the second. Stopping here also keeps back() off an empty list.
    ASSERT_EQ(messages.size(), ++lines);
    EXPECT_TRUE(messages.back().starts_with("[剪映草稿] root_meta 注册失败（不影响使用，剪映扫描会兜底）: JSON 解析错误: "))
        << messages.back();
  }

  write_registry(R"({"all_draft_store":[{"draft_fold_path":"/drafts/第一章","draft_id":"OLD"},
                    {"draft_fold_path":"/drafts/other"}],"root_path":"/drafts"})");
  // The folder path matches the first entry, so that entry is replaced: two entries stay two, OLD
  // gives way to NEW, and the other draft and root_path are kept.
  jianying::register_jianying_draft("NEW", "第一章", "/drafts/第一章", "/drafts", 5);
  const ordered_json after = ordered_json::parse(registry_text());
  ASSERT_EQ(after["all_draft_store"].size(), 2u);
  EXPECT_EQ(after["all_draft_store"][0]["draft_id"], "NEW");
  EXPECT_EQ(after["all_draft_store"][0]["draft_json_file"], "/drafts/第一章/draft_content.json");
  EXPECT_EQ(after["all_draft_store"][1]["draft_fold_path"], "/drafts/other");
  EXPECT_EQ(after["root_path"], "/drafts");
  EXPECT_NE(registry_text().find("\n  \"all_draft_store\": [\n"), std::string::npos);
}

}  // namespace
}  // namespace quarnelle::testing
