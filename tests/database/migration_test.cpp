/*
 * Builds SQLite files at chosen schema versions, migrates them to the newest one and checks the
 * schema, the rows, the log lines and the number of commits. Most tests follow one path: make an
 * old file, put rows or obstacles in it, close it, open it the normal way and look at the result.
 * Others cover files that must be refused unchanged, processes that race on one file, and steps
 * that fail halfway. Log captures start right before the open they observe, since their lines are
 * compared or counted.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <sqlite3.h>

#include "database/open_database.h"
#include "database/schema.h"
#include "database/statement.h"
#include "query_text.h"
#include "support/child_processes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quarnelle::database {
namespace {

using quarnelle::testing::LogCapture;
using quarnelle::testing::TempDir;
using test::rows_as_text;
using test::single_value;

// The migration steps log under this name. The message that the database is ready comes from
// another logger, which lets the tests count the step lines exactly.
constexpr const char* kSchemaLogger = "quarnelle_lib::database::schema";

// Opens app.db in the directory by the normal path, which migrates it to the newest version. On a
// file left by open_at, just the remaining steps run. EXPECT is used because gtest's ASSERT macros
// cannot stand in a function that returns a value.
Connection open_fresh(const TempDir& dir) {
  auto connection = open_database(dir.path());
  EXPECT_TRUE(connection) << connection.error().text;
  return std::move(*connection);
}

// Stops the migration at the given version, so that a test can write rows as they looked then.
// Callers close this connection before they open the file again.
Connection open_at(const TempDir& dir, std::int32_t version) {
  auto connection = open_database_at_version(dir.path(), version);
  EXPECT_TRUE(connection) << connection.error().text;
  EXPECT_EQ(*get_user_version(*connection), version);
  return std::move(*connection);
}

std::string index_columns(Connection& c, const std::string& index) {
  auto keys = rows_as_text(c, fmt::format("SELECT name, \"desc\" FROM pragma_index_xinfo('{}') "
                                          "WHERE key = 1 ORDER BY seqno",
                                          index));
  std::string out;
  for (const auto& key : keys) {
    if (!out.empty()) out += ", ";
    // rows_as_text joins the columns of a row with a bar, so a key reads like "id|1", where 1
    // means descending.
    auto bar = key.find('|');
    out += key.substr(0, bar);
    if (key.substr(bar + 1) == "1") out += " DESC";
  }
  return out;
}

// Reads in binary mode so that files can be compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What SQLite says of each table, one line per fact: whether it counts with
// AUTOINCREMENT; its columns in physical order as name|type|notnull|default|pk
// (the default quoted, so that DEFAULT NULL differs from none); its foreign
// keys; and each index with its uniqueness, origin, partialness and key
// columns.
std::map<std::string, std::vector<std::string>> schema_facts(Connection& c) {
  std::map<std::string, std::vector<std::string>> facts;
  // sqlite_sequence is left out because SQLite makes it by itself once a table uses AUTOINCREMENT.
  for (const auto& table : rows_as_text(c,
                                        "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                        "name <> 'sqlite_sequence' ORDER BY name")) {
    auto& lines = facts[table];
    lines.push_back("autoincrement " +
                    single_value(c, fmt::format("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master "
                                                "WHERE type = 'table' AND name = '{}'",
                                                table)));
    for (const auto& column : rows_as_text(c, fmt::format("SELECT name, type, \"notnull\", quote(dflt_value), pk "
                                                          "FROM pragma_table_info('{}') ORDER BY cid",
                                                          table)))
      lines.push_back("column " + column);
    for (const auto& key : rows_as_text(c, fmt::format("SELECT * FROM pragma_foreign_key_list('{}')", table)))
      lines.push_back("foreign key " + key);
    // The index name is the text before the first bar of the row, and with it the key columns are
    // fetched and added to the line.
    for (const auto& index : rows_as_text(c, fmt::format("SELECT name, \"unique\", origin, partial "
                                                         "FROM pragma_index_list('{}') ORDER BY name",
                                                         table)))
      lines.push_back("index " + index + "|" + index_columns(c, index.substr(0, index.find('|'))));
  }
  return facts;
}

TEST(FreshDatabase, HasTheWholeSchemaAndLogsEveryStep) {
  TempDir dir;
  LogCapture schema_log(kSchemaLogger);
  LogCapture open_log("quarnelle_lib::database");
  Connection c = open_fresh(dir);

  EXPECT_TRUE(std::filesystem::exists(dir / "app.db"));
  // The version, the log lines and the counts in this test are written as plain numbers, so a new
  // migration step has to be entered here by hand.
  EXPECT_EQ(*get_user_version(c), 36);
  EXPECT_EQ(single_value(c, "PRAGMA journal_mode"), "wal");

  auto lines = schema_log.messages();
  // The counters shift the later indexes. Step v30 is at 29 and its counter at 30, v31 at 31 with
  // its counter at 32, v32 at 33 with its counter at 34; v33 to v36 then take 35 to 38, and the
  // end line is at 39.
  ASSERT_EQ(lines.size(), 36u + 3u + 1u);  // 36 steps, three counters, the end line
  EXPECT_EQ(lines.front(), "数据库迁移: v0 -> v1");
  EXPECT_EQ(lines[29], "数据库迁移: v29 -> v30（Anthropic 对话端点补 /v1，端点拼接改由 brenlow 负责）");
  EXPECT_EQ(lines[30], "v30：修正了 0 条 Anthropic 对话端点");
  EXPECT_EQ(lines[32], "v31：0 条视频供应商补上 New API 标记");
  EXPECT_EQ(lines[34], "v32：0 个存量分镜来源标为 legacy，为 0 个已有当前图的分镜回填了候选图");
  EXPECT_EQ(lines[38], "数据库迁移: v35 -> v36（成片变体 film_variant + film_task.variant_id / input_fingerprint）");
  EXPECT_EQ(lines.back(), "数据库迁移完成, 当前版本: 36");
  EXPECT_EQ(open_log.messages(), std::vector<std::string>{"数据库初始化完成: " + (dir / "app.db").string()});

  // The tables, columns and indexes themselves are those of docs/schema.sql
  // (FreshDatabase.IsTheSchemaOfDocsSchemaSql).
  std::vector<std::string> tables = rows_as_text(
      c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY name");
  EXPECT_EQ(tables.size(), 20u);
  auto autoincrement = rows_as_text(
      c, "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%AUTOINCREMENT%' ORDER BY name");
  EXPECT_EQ(autoincrement.size(), 18u);  // all but app_config and mcp_token

  // Indexes named sqlite_autoindex are made by SQLite for UNIQUE and PRIMARY KEY constraints, so
  // the count covers the ones created by statement.
  std::vector<std::string> indexes =
      rows_as_text(c, "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%'");
  EXPECT_EQ(indexes.size(), 23u);
  // Automatic indexes have no SQL text and cannot match, so this says that no index created by
  // statement is unique.
  EXPECT_TRUE(rows_as_text(c, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql LIKE '%UNIQUE%'").empty());

  // Rows: three settings, no provider, and the provider sequence at six.
  EXPECT_EQ(rows_as_text(c, "SELECT key, value, deleted_at IS NULL FROM app_config ORDER BY key"),
            (std::vector<std::string>{"language|zh-CN|1", "sidebar_collapsed|false|1", "theme|light|1"}));
  EXPECT_EQ(single_value(c, "SELECT COUNT(*) FROM api_provider"), "0");
  // Earlier steps insert six preset providers and a later one removes them. AUTOINCREMENT does not
  // hand out used ids again, so the first provider a user adds gets 7.
  EXPECT_EQ(single_value(c, "SELECT seq FROM sqlite_sequence WHERE name = 'api_provider'"), "6");
  ASSERT_TRUE(c.execute("INSERT INTO api_provider (name) VALUES ('mine')"));
  EXPECT_EQ(c.last_insert_rowid(), 7);
}

// docs/schema.sql describes the schema the migration steps build: read into
// an empty database, it gives the same tables, columns, defaults, keys and
// indexes as a freshly migrated file, and the same user_version.
TEST(FreshDatabase, IsTheSchemaOfDocsSchemaSql) {
  TempDir dir;
  Connection migrated = open_fresh(dir);
  const std::string documented_text = read_file(std::filesystem::path(QUARNELLE_SOURCE_ROOT) / "docs" / "schema.sql");
  ASSERT_FALSE(documented_text.empty());
  // Opened as a plain connection, because open_database would run the migration and the documented
  // schema would no longer be tested by itself.
  auto documented = Connection::open(dir / "documented.db");
  ASSERT_TRUE(documented) << documented.error().text;
  auto loaded = documented->exec_batch(documented_text);
  ASSERT_TRUE(loaded) << loaded.error().text;

  // The document has to name the current version in words as well; a raised SCHEMA_VERSION fails
  // here until the text follows.
  EXPECT_NE(documented_text.find(fmt::format("(user_version {})", SCHEMA_VERSION)), std::string::npos);
  const auto want = schema_facts(migrated);
  const auto have = schema_facts(*documented);
  std::vector<std::string> want_tables, have_tables;
  for (const auto& entry : want) want_tables.push_back(entry.first);
  for (const auto& entry : have) have_tables.push_back(entry.first);
  // The table names are compared first, and a difference ends the test, because have.at below
  // throws for a table that is not there.
  ASSERT_EQ(have_tables, want_tables);
  for (const auto& [table, facts] : want) EXPECT_EQ(have.at(table), facts) << "table " << table;
}

TEST(FreshDatabase, ColumnDefaultsFillInsertedRows) {
  TempDir dir;
  Connection c = open_fresh(dir);
  ASSERT_TRUE(c.execute("INSERT INTO project (title) VALUES ('书')"));
  // created_at holds local time, so the current time is shifted to local time too before the
  // seconds are compared. The 60 second margin allows for a slow run.
  EXPECT_EQ(single_value(c,
                         "SELECT status, content_type, bgm_volume, genre, art_style, cover_path, bgm_path,"
                         " product_id, deleted_at, created_at = updated_at,"
                         " abs(strftime('%s', created_at) - strftime('%s', 'now', 'localtime')) < 60"
                         " FROM project"),
            "草稿|novel|0.2|||NULL|NULL|NULL|NULL|1|1");
  ASSERT_TRUE(c.execute("INSERT INTO media_task (shot_id, kind) VALUES (1, 'video')"));
  EXPECT_EQ(single_value(c, "SELECT provider_id, status FROM media_task"), "NULL|pending");
  // kind has no default to fall back on, so a task without one is rejected.
  EXPECT_FALSE(c.execute("INSERT INTO media_task (shot_id) VALUES (1)"));
  ASSERT_TRUE(c.execute("INSERT INTO material_library (file_path) VALUES ('materials/a.mp4')"));
  EXPECT_EQ(single_value(c, "SELECT kind, source, tags, prefer_opening, duration, thumbnail FROM material_library"),
            "video|private|[]|0|NULL|NULL");
}

TEST(Migration, ACurrentFileRunsNoStep) {
  TempDir dir;
  { Connection first = open_fresh(dir); }
  // The capture starts after the first open, whose 40 lines would otherwise be counted. The first
  // connection has closed by then.
  LogCapture schema_log(kSchemaLogger);
  Connection again = open_fresh(dir);
  EXPECT_EQ(schema_log.messages(), std::vector<std::string>{"数据库迁移完成, 当前版本: 36"});
}

TEST(Migration, EveryOlderVersionReachesTheSameSchema) {
  TempDir fresh_dir;
  Connection fresh = open_fresh(fresh_dir);
  // Lists the columns of each table in physical order, so a step that adds the right column in a
  // different place is noticed as well.
  const std::string schema_query =
      "SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM sqlite_master m, "
      "pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY m.name, p.cid";
  const auto expected = rows_as_text(fresh, schema_query);
  // Starting from each version in turn runs each possible tail of the step list, from the full
  // list at 0 down to just the last step at 35.
  for (std::int32_t version = 0; version < SCHEMA_VERSION; ++version) {
    TempDir dir;
    { Connection old = open_at(dir, version); }
    Connection migrated = open_fresh(dir);
    EXPECT_EQ(rows_as_text(migrated, schema_query), expected) << "from version " << version;
    EXPECT_EQ(single_value(migrated, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"),
              single_value(fresh, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"))
        << "from version " << version;
  }
}

// Processes that open one file at once (a crash-restart beside a running
// tool, two first starts) each migrate what is left under the write lock:
// no step runs twice, the version is never lowered, and every later open
// works.
TEST(Migration, ProcessesMigratingOneFileAtOnceAllSucceed) {
  const std::string schema_query =
      "SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM sqlite_master m, "
      "pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY m.name, p.cid";
  TempDir fresh_dir;
  Connection fresh = open_fresh(fresh_dir);
  const auto expected = rows_as_text(fresh, schema_query);

  struct Case {
    const char* label;
    std::optional<std::int32_t> start;  // none: no file yet
  };
  for (const Case& c : {Case{"no file", std::nullopt}, Case{"version 1", 1}, Case{"version 29", 29}}) {
    // Which process gets the lock first is a matter of timing, so each start is tried several
    // times to meet different interleavings.
    for (int round = 0; round < 15; ++round) {
      SCOPED_TRACE(fmt::format("{}, round {}", c.label, round));
      TempDir dir;
      // The connection lives only as long as this if statement, so the file is closed before the
      // child processes start.
      if (c.start) Connection old = open_at(dir, *c.start);
      const auto codes = quarnelle::testing::run_in_child_processes(3, [&](int) {
        auto opened = open_database(dir.path());
        // A child hands back nothing but its exit code, so the reason for a failure is printed.
        if (!opened) std::fprintf(stderr, "open failed: %s\n", opened.error().text.c_str());
        return opened ? 0 : 1;
      });
      EXPECT_EQ(codes, std::vector<int>(3, 0));
      // One more open after the race shows that the children left a file that is complete and
      // usable.
      Connection after = open_fresh(dir);
      EXPECT_EQ(*get_user_version(after), SCHEMA_VERSION);
      EXPECT_EQ(rows_as_text(after, schema_query), expected);
    }
  }
}

// A new file commits once (one sync to disk); an older one commits each step,
// so that it records how far it got.
TEST(Migration, ANewFileCommitsOnceAndAnOlderFileOncePerStep) {
  struct Case {
    std::optional<std::int32_t> start;
    int commits;
  };
  // A file at version 20 commits 36 - 20 = 16 times and one at 35 once. A new file also commits
  // once, although it runs all 36 steps.
  for (const Case& c : {Case{std::nullopt, 1}, Case{20, SCHEMA_VERSION - 20}, Case{35, 1}}) {
    SCOPED_TRACE(c.start.value_or(-1));
    TempDir dir;
    if (c.start) Connection old = open_at(dir, *c.start);
    // The file is opened and migrated in separate calls because the hook must be in place before
    // the first step. open_database would have finished the migration before a hook could be set.
    auto connection = Connection::open(dir / "app.db");
    ASSERT_TRUE(connection);
    // The switch to WAL comes before the hook is set, so it cannot add to the count.
    ASSERT_TRUE(connection->enable_wal());
    int commits = 0;
    sqlite3_commit_hook(
        connection->handle(),
        [](void* counter) {
          ++*static_cast<int*>(counter);
          // Zero lets the commit go on; any other value would make SQLite roll it back.
          return 0;
        },
        &commits);
    ASSERT_TRUE(migrate_database(*connection));
    EXPECT_EQ(commits, c.commits);
    EXPECT_EQ(*get_user_version(*connection), SCHEMA_VERSION);
  }
}

TEST(Migration, RefusesNewerAndNegativeVersionsWithoutTouchingTheFile) {
  struct Case {
    std::int32_t version;
    const char* message;
  };
  // One version above the newest and one below zero, the nearest values outside the supported
  // range.
  const Case cases[] = {
      {37, "数据库版本(37)高于应用支持的版本(36), 请升级应用"},
      {-1, "未知的数据库版本: -1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    {
      // Written by "another program": rollback journal, a table of its own.
      auto other = Connection::open(dir / "app.db");
      ASSERT_TRUE(other);
      ASSERT_TRUE(other->exec_batch("CREATE TABLE future(x); INSERT INTO future VALUES (1);"));
      ASSERT_TRUE(set_user_version(*other, c.version));
    }
    // Read once the other connection has closed, so that its writes are complete in the file.
    const std::string before = read_file(dir / "app.db");
    LogCapture schema_log(kSchemaLogger);
    auto opened = open_database(dir.path());
    ASSERT_FALSE(opened) << c.version;
    // A version that is refused is a Custom error with a message for the user, unlike the Database
    // kind that SQLite's own failures get in the tests below.
    EXPECT_EQ(opened.error().kind, AppErrorKind::Custom);
    EXPECT_EQ(opened.error().text, c.message);
    EXPECT_TRUE(schema_log.messages().empty());
    // Turning on WAL would rewrite the file header, so equal bytes mean that the version is
    // checked before the journal mode is touched.
    EXPECT_EQ(read_file(dir / "app.db"), before) << c.version;
    EXPECT_FALSE(std::filesystem::exists(dir / "app.db-wal"));
  }
}

TEST(Migration, ACorruptFileIsRefusedAndKept) {
  TempDir dir;
  // The bytes lack the header that a SQLite file starts with, so SQLite rejects the file when it
  // first reads it.
  const std::string garbage(4096, 'x');
  std::ofstream(dir / "app.db", std::ios::binary) << garbage;
  auto opened = open_database(dir.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, AppErrorKind::Database);
  EXPECT_EQ(opened.error().text, "file is not a database");
  // The refused file must not be replaced by a new database, since the user may still want to
  // recover it.
  EXPECT_EQ(read_file(dir / "app.db"), garbage);
}

TEST(Migration, PresetProvidersComeAndGoUnlessTheyHoldAKey) {
  TempDir dir;
  {
    // At version 7 the six presets are present. The later step deletes those without a key, so
    // setting one for OpenAI leaves that single row, still with id 6.
    Connection at7 = open_at(dir, 7);
    EXPECT_EQ(rows_as_text(at7, "SELECT id, name, enabled, is_default FROM api_provider ORDER BY id"),
              (std::vector<std::string>{"1|DeepSeek|1|1", "2|通义千问 Qwen|0|0", "3|月之暗面 Kimi|0|0",
                                        "4|智谱 GLM|0|0", "5|硅基流动 SiliconFlow|0|0", "6|OpenAI|0|0"}));
    ASSERT_TRUE(at7.execute("UPDATE api_provider SET api_key_enc = 'k' WHERE name = 'OpenAI'"));
  }
  Connection c = open_fresh(dir);
  EXPECT_EQ(rows_as_text(c, "SELECT id, name, kind, extra FROM api_provider"),
            std::vector<std::string>{"6|OpenAI|chat|{}"});
}

// A provider row written into a file of an older version, and what one of its
// columns holds after migrating on.
struct ProviderCase {
  const char* extra;
  const char* endpoint;
  const char* kind;
  // The value wanted in the column that the caller names, which is endpoint for one step and extra
  // for the other.
  const char* expected;
};

// Inserts the cases at the given version, migrates on, and compares one column with what each case
// expects. The log line is checked too: the number in it shows how many rows the step counted as
// changed, which the values alone do not tell.
void expect_provider_migration(std::int32_t version, std::span<const ProviderCase> cases, const char* column,
                               const char* log_line) {
  TempDir dir;
  {
    Connection old = open_at(dir, version);
    for (const ProviderCase& c : cases) {
      auto insert = old.prepare("INSERT INTO api_provider (name, endpoint, kind, extra) VALUES ('p', ?1, ?2, ?3)");
      // The parts are joined with &&, so binding and running are tried only if the statement was
      // prepared.
      ASSERT_TRUE(insert && insert->bind_all(c.endpoint, c.kind, c.extra) && insert->run());
    }
  }
  LogCapture schema_log(kSchemaLogger);
  Connection c = open_fresh(dir);
  auto values = rows_as_text(c, fmt::format("SELECT {} FROM api_provider ORDER BY id", column));
  // Ids rise in the order of insertion, so value i belongs to case i. The sizes must agree before
  // the loop uses one index for both.
  ASSERT_EQ(values.size(), cases.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i], cases[i].expected) << cases[i].extra << " " << cases[i].endpoint;
  }
  auto lines = schema_log.messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), log_line), lines.end()) << log_line;
}

TEST(Migration, Step29AppendsV1ToAnthropicChatEndpoints) {
  const char* anthropic = R"({"protocol":"anthropic"})";
  const ProviderCase cases[] = {
      {anthropic, "https://relay.example/anthropic", "chat", "https://relay.example/anthropic/v1"},
      {anthropic, "https://relay.example/anthropic/", "chat", "https://relay.example/anthropic/v1"},
      {anthropic, "https://relay.example/v1", "chat", "https://relay.example/v1"},
      {anthropic, "https://relay.example/v1/", "chat", "https://relay.example/v1/"},
      {anthropic, "https://relay.example/v1/messages", "chat", "https://relay.example/v1/messages"},
      {anthropic, "", "chat", ""},
      {anthropic, "\u3000https://plain.example// ", "chat", "https://plain.example/v1"},
      {anthropic, "https://relay.example/V1", "chat", "https://relay.example/V1/v1"},  // case-sensitive
      {R"({"protocol":"openai"})", "https://api.anthropic.com", "chat", "https://api.anthropic.com"},
      {R"({"protocol":"openai_compatible"})", "https://api.anthropic.com", "chat", "https://api.anthropic.com"},
      {"{}", "https://API.Anthropic.com", "chat", "https://API.Anthropic.com/v1"},
      {"not json", "https://api.anthropic.com", "chat", "https://api.anthropic.com/v1"},
      {R"({"protocol":3})", "https://api.anthropic.com", "chat", "https://api.anthropic.com/v1"},
      {"{}", "https://api.openai.com", "chat", "https://api.openai.com"},
      {anthropic, "https://api.anthropic.com", "image", "https://api.anthropic.com"},
      // A byte order mark makes the text unparsable: the endpoint decides.
      {"\xEF\xBB\xBF{\"protocol\":\"openai\"}", "https://api.anthropic.com", "chat", "https://api.anthropic.com/v1"},
  };
  // Eight of the sixteen rows get a new endpoint; rows that are left as they were are not counted.
  expect_provider_migration(29, cases, "endpoint", "v30：修正了 8 条 Anthropic 对话端点");
}

TEST(Migration, Step30MarksNewApiVideoProviders) {
  // Builds 100000 nested objects around the number 1. The string has to outlive the cases below,
  // which keep just a pointer to its characters.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += R"({"a":)";
  deep += "1" + std::string(100000, '}');
  // Text that is no usable object is replaced by one that holds the mark alone. A usable one keeps
  // its other keys, and a repeated key keeps its last value, so a ends as 3. A video_api key that
  // is already there is left alone, even when it is null.
  const ProviderCase cases[] = {
      // Too deep to be written back: not an object to keep.
      {deep.c_str(), "https://video.newapi.example", "video", R"({"video_api":"newapi"})"},
      {R"({"a":1,"b":2,"a":3})", "https://video.newapi.example", "video", R"({"a":3,"b":2,"video_api":"newapi"})"},
      {"not json", "https://video.newapi.example", "video", R"({"video_api":"newapi"})"},
      {R"( {"a":1,"b":"中"} )", "https://NEWAPI.example", "video", R"({"a":1,"b":"中","video_api":"newapi"})"},
      {"[1]", "https://video.newapi.example", "video", R"({"video_api":"newapi"})"},
      {R"({"video_api":null})", "https://video.newapi.example", "video", R"({"video_api":null})"},
      {"{}", "https://video.newapi.example", "chat", "{}"},
      {"{}", "https://video.other.example", "video", "{}"},
  };
  // Five rows are counted: the first five cases. The one with its own video_api, the chat provider
  // and the other host are not.
  expect_provider_migration(30, cases, "extra", "v31：5 条视频供应商补上 New API 标记");
}

TEST(Migration, Step31MarksExistingShotsLegacyAndBackfillsCandidates) {
  TempDir dir;
  {
    // Four shots: a live one with an image, a soft-deleted one with an image, one whose path is
    // just spaces, and one with no path.
    Connection old = open_at(dir, 31);
    ASSERT_TRUE(
        old.exec_batch("INSERT INTO storyboard_shot (project_id, chapter_id, image_path, image_prompt, seed)"
                       " VALUES (1, 1, 'storyboard_images/a.png', 'prompt a', '42');"
                       "INSERT INTO storyboard_shot (project_id, chapter_id, image_path, image_prompt, deleted_at)"
                       " VALUES (1, 1, 'storyboard_images/b.png', 'prompt b', '2024-01-01 00:00:00');"
                       "INSERT INTO storyboard_shot (project_id, chapter_id, image_path) VALUES (1, 1, '  ');"
                       "INSERT INTO storyboard_shot (project_id, chapter_id) VALUES (1, 1);"));
  }
  LogCapture schema_log(kSchemaLogger);
  Connection c = open_fresh(dir);
  EXPECT_EQ(rows_as_text(c, "SELECT DISTINCT source FROM storyboard_shot"), std::vector<std::string>{"legacy"});
  // Only a path with real text yields a candidate image, so there are two rows for four shots. The
  // soft-deleted shot gets one as well, and that candidate is itself live. A missing seed stays
  // NULL.
  EXPECT_EQ(rows_as_text(c,
                         "SELECT shot_id, path, source, prompt_snapshot, seed, provider_id, deleted_at"
                         " FROM shot_image ORDER BY id"),
            (std::vector<std::string>{"1|storyboard_images/a.png|ai|prompt a|42|NULL|NULL",
                                      "2|storyboard_images/b.png|ai|prompt b|NULL|NULL|NULL"}));
  auto lines = schema_log.messages();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "v32：4 个存量分镜来源标为 legacy，为 2 个已有当前图的分镜回填了候选图"),
      lines.end());
  // A shot added after the migration takes the column default ai, so legacy marks just the rows
  // that were there when the step ran.
  ASSERT_TRUE(c.execute("INSERT INTO storyboard_shot (project_id, chapter_id) VALUES (1, 1)"));
  EXPECT_EQ(single_value(c, "SELECT source FROM storyboard_shot ORDER BY id DESC LIMIT 1"), "ai");
}

TEST(Migration, ColumnsAddedIfMissingMayAlreadyExist) {
  struct Case {
    std::int32_t version;
    const char* prepared;
  };
  // SQLite fails when ALTER TABLE adds a column that exists already, so these steps have to look
  // for the column first. Each case puts in beforehand the columns that a step after its version
  // would add.
  const Case cases[] = {
      {32,
       "ALTER TABLE project ADD COLUMN product_id INTEGER DEFAULT NULL;"
       "ALTER TABLE storyboard_shot ADD COLUMN point_id INTEGER DEFAULT NULL;"},
      {34, "ALTER TABLE material_library ADD COLUMN prefer_opening INTEGER NOT NULL DEFAULT 0;"},
      {35, "ALTER TABLE film_task ADD COLUMN variant_id INTEGER DEFAULT NULL;"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    {
      Connection old = open_at(dir, c.version);
      ASSERT_TRUE(old.exec_batch(c.prepared));
    }
    auto migrated = open_database(dir.path());
    ASSERT_TRUE(migrated) << c.version << ": " << migrated.error().text;
    EXPECT_EQ(*get_user_version(*migrated), 36);
  }
}

TEST(Migration, AStepThatFailsHalfwayLeavesThePreviousVersion) {
  // A table of the step's name already exists with other columns, so the
  // step's index creation fails after its earlier statements ran.
  struct Case {
    std::int32_t version;
    const char* obstacle;
    const char* column_query;  // a column the failed step would have added
    const char* error;
  };
  // The ready-made tables lack deleted_at, which the step's index refers to, and that gives the
  // error text. The queries look for things the step makes before it reaches the index, such as
  // the character table in the first case.
  const Case cases[] = {
      {5, "CREATE TABLE timeline (id INTEGER PRIMARY KEY, project_id INTEGER)",
       "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('character', 'worldbuilding', 'idx_character_project')",
       "no such column: deleted_at"},
      {31, "CREATE TABLE shot_image (id INTEGER PRIMARY KEY, shot_id INTEGER)",
       "SELECT COUNT(*) FROM pragma_table_info('storyboard_shot') WHERE name = 'video_prompt'",
       "no such column: deleted_at"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    {
      Connection old = open_at(dir, c.version);
      ASSERT_TRUE(old.exec_batch(c.obstacle));
    }
    auto failed = open_database(dir.path());
    ASSERT_FALSE(failed) << c.version;
    EXPECT_EQ(failed.error().kind, AppErrorKind::Database);
    EXPECT_EQ(failed.error().text, c.error);

    // A plain open runs no migration, so it shows what the failed attempt really left in the file.
    auto reopened = Connection::open(dir / "app.db");
    ASSERT_TRUE(reopened);
    // The version is stored in the database file and is rolled back with the step, so the next
    // open tries the same step again.
    EXPECT_EQ(*get_user_version(*reopened), c.version) << c.version;
    // Zero means that the statements which had succeeded were undone too. If they stayed, a second
    // try would meet a half-built schema.
    EXPECT_EQ(single_value(*reopened, c.column_query), "0") << c.version;
  }
}

}  // namespace
}  // namespace quarnelle::database
