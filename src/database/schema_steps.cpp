/*
 * Holds the ordered list of schema changes that takes a database file from version 0 to the
 * newest, as SQL batches plus functions for work that needs row values or a check first. The
 * runner looks up the step for the file's current version, runs its SQL and then its function, so
 * a function can rely on what its own SQL and earlier steps created. Constant kStepN belongs to
 * list index N; indexes 29, 30 and 34 have no SQL and work by function alone. Links between tables
 * are plain integer columns without REFERENCES, so SQLite neither checks them nor cascades
 * deletes.
 */
#include "database/schema_steps.h"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "brenlow/protocol/provider_protocol.h"
#include "database/row_reader.h"
#include "database/statement.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle::database {

namespace {

// Every table keeps its columns in the order the versions added them: the
// create statements hold the columns of the table's first version, later
// columns are appended by their own steps.
#define QN_NOW "(datetime('now', 'localtime'))"

// The statements keep one column to a line, as written.
// clang-format off

constexpr const char* kStep0 =
    "CREATE TABLE IF NOT EXISTS app_config ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ");"
    "INSERT OR IGNORE INTO app_config (key, value) VALUES ('theme', 'light');"
    "INSERT OR IGNORE INTO app_config (key, value) VALUES ('language', 'zh-CN');"
    "INSERT OR IGNORE INTO app_config (key, value) VALUES ('sidebar_collapsed', 'false');";

// SQLite has no IF NOT EXISTS for ADD COLUMN, so a second run would fail on the duplicate name.
// This step and the plain ALTER TABLE steps below depend on the version write committing together
// with the change.
constexpr const char* kStep1 = "ALTER TABLE app_config ADD COLUMN deleted_at TEXT DEFAULT NULL;";

// AUTOINCREMENT keeps the id of a removed row from being handed out again. With no foreign keys,
// that stops leftover child rows from attaching themselves to a later project. A null deleted_at
// marks a live row. The table is wider today than shown here: later steps append more columns.
constexpr const char* kStep2 =
    "CREATE TABLE IF NOT EXISTS project ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " title TEXT NOT NULL,"
    " genre TEXT NOT NULL DEFAULT '',"
    " summary TEXT NOT NULL DEFAULT '',"
    " word_goal INTEGER NOT NULL DEFAULT 0,"
    " status TEXT NOT NULL DEFAULT '草稿',"
    " cover_path TEXT DEFAULT NULL,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_project_deleted ON project(deleted_at);";

// The index order matters: with project_id and deleted_at fixed, SQLite can read a project's live
// chapters already sorted by order_index.
constexpr const char* kStep3 =
    "CREATE TABLE IF NOT EXISTS chapter ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER NOT NULL,"
    " volume TEXT NOT NULL DEFAULT '',"
    " title TEXT NOT NULL,"
    " content TEXT NOT NULL DEFAULT '',"
    " word_count INTEGER NOT NULL DEFAULT 0,"
    " order_index INTEGER NOT NULL DEFAULT 0,"
    " outline TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_chapter_project ON chapter(project_id, deleted_at, order_index);";

// The two inserts are unconditional and name is not unique, so running this batch twice would
// duplicate both rows. DeepSeek starts as the default provider yet disabled; step 6 may enable it.
constexpr const char* kStep4 =
    "CREATE TABLE IF NOT EXISTS api_provider ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " endpoint TEXT NOT NULL DEFAULT '',"
    " model TEXT NOT NULL DEFAULT '',"
    " api_key_enc TEXT DEFAULT NULL,"
    " enabled INTEGER NOT NULL DEFAULT 0,"
    " is_default INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ");"
    "INSERT INTO api_provider (name, endpoint, model, is_default, enabled)"
    " VALUES ('DeepSeek', 'https://api.deepseek.com/v1', 'deepseek-chat', 1, 0);"
    "INSERT INTO api_provider (name, endpoint, model, is_default, enabled)"
    " VALUES ('通义千问 Qwen', 'https://dashscope.aliyuncs.com/compatible-mode/v1', 'qwen-max', 0, 0);";

// Only timeline has an order_index, so only its index ends with one. A timeline event may stand
// without a chapter, hence the nullable related_chapter_id, while traits starts as the text of an
// empty JSON array.
constexpr const char* kStep5 =
    "CREATE TABLE IF NOT EXISTS character ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " role TEXT NOT NULL DEFAULT '',"
    " one_liner TEXT NOT NULL DEFAULT '',"
    " appearance TEXT NOT NULL DEFAULT '',"
    " personality TEXT NOT NULL DEFAULT '',"
    " relations TEXT NOT NULL DEFAULT '',"
    " traits TEXT NOT NULL DEFAULT '[]',"
    " notes TEXT NOT NULL DEFAULT '',"
    " ref_image_path TEXT DEFAULT NULL,"
    " seed TEXT DEFAULT NULL,"
    " lora_tag TEXT DEFAULT NULL,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE TABLE IF NOT EXISTS worldbuilding ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER NOT NULL,"
    " category TEXT NOT NULL DEFAULT '设定',"
    " term TEXT NOT NULL,"
    " description TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE TABLE IF NOT EXISTS timeline ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER NOT NULL,"
    " time_label TEXT NOT NULL DEFAULT '',"
    " event TEXT NOT NULL,"
    " related_chapter_id INTEGER DEFAULT NULL,"
    " order_index INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_character_project ON character(project_id, deleted_at);"
    "CREATE INDEX IF NOT EXISTS idx_worldbuilding_project ON worldbuilding(project_id, deleted_at);"
    "CREATE INDEX IF NOT EXISTS idx_timeline_project ON timeline(project_id, deleted_at, order_index);";

// Arguments must be string literals, since they are joined into the SQL at compile time, and must
// hold no single quote, which would end the SQL string early. The name is used twice: as the value
// inserted and as the key that decides whether the row is already there.
#define QN_PRESET_IF_ABSENT(name, endpoint, model)                                  \
  "INSERT INTO api_provider (name, endpoint, model) SELECT '" name "', '" endpoint \
  "', '" model "' WHERE NOT EXISTS (SELECT 1 FROM api_provider WHERE name = '" name "');"

// The new rows take enabled = 0 and is_default = 0 from the table defaults. The closing UPDATE
// enables DeepSeek only when no provider is enabled: a file where Qwen was already switched on
// keeps DeepSeek as it was.
constexpr const char* kStep6 =
    QN_PRESET_IF_ABSENT("月之暗面 Kimi", "https://api.moonshot.cn/v1", "moonshot-v1-8k")
    QN_PRESET_IF_ABSENT("智谱 GLM", "https://open.bigmodel.cn/api/paas/v4", "glm-4-flash")
    QN_PRESET_IF_ABSENT("硅基流动 SiliconFlow", "https://api.siliconflow.cn/v1", "deepseek-ai/DeepSeek-V3")
    QN_PRESET_IF_ABSENT("OpenAI", "https://api.openai.com/v1", "gpt-4o-mini")
    "UPDATE api_provider SET enabled = 1 WHERE name = 'DeepSeek'"
    " AND NOT EXISTS (SELECT 1 FROM api_provider WHERE enabled = 1);";

// Presets are matched by exact name, so a renamed one survives, as does one with a stored key. In
// a new file, steps 4 and 6 insert six rows and this step removes all six, leaving no provider.
// Because of AUTOINCREMENT, the first provider added afterwards gets id 7, not 1.
constexpr const char* kStep7 =
    "DELETE FROM api_provider WHERE api_key_enc IS NULL AND name IN ("
    "'DeepSeek', '通义千问 Qwen', '月之暗面 Kimi', '智谱 GLM', '硅基流动 SiliconFlow', 'OpenAI');";

// Each row carries its own copy of title and content, so it does not change when the chapter is
// edited. Ids only grow, so the (chapter_id, id) index gives one chapter's versions in creation
// order, or newest first when read backwards.
constexpr const char* kStep8 =
    "CREATE TABLE IF NOT EXISTS chapter_version ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " chapter_id INTEGER NOT NULL,"
    " title TEXT NOT NULL DEFAULT '',"
    " content TEXT NOT NULL DEFAULT '',"
    " word_count INTEGER NOT NULL DEFAULT 0,"
    " source TEXT NOT NULL DEFAULT 'manual',"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ");"
    "CREATE INDEX IF NOT EXISTS idx_chapter_version_chapter ON chapter_version(chapter_id, id);";

// SQLite accepts a new NOT NULL column only with a non-null default, which existing rows then
// show. On a table with rows that default must also be a constant, so the datetime expression
// appears only in CREATE TABLE statements.
constexpr const char* kStep9 = "ALTER TABLE chapter ADD COLUMN summary TEXT NOT NULL DEFAULT '';";

// The id is text without a default, so the inserting code has to supply it. The index starts with
// token_hash because the table has a column for the hash but none for the token itself, which
// makes the hash the value to look up by.
constexpr const char* kStep10 =
    "CREATE TABLE IF NOT EXISTS mcp_token ("
    " id TEXT PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " token_hash TEXT NOT NULL,"
    " read_only INTEGER NOT NULL DEFAULT 0,"
    " project_ids TEXT DEFAULT NULL,"
    " revoked INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " last_used_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_mcp_token_hash ON mcp_token(token_hash, revoked);";

// The columns source, tool and ok have no default, so an insert that leaves one out fails instead
// of recording a made-up value.
constexpr const char* kStep11 =
    "CREATE TABLE IF NOT EXISTS mcp_audit ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " source TEXT NOT NULL,"
    " tool TEXT NOT NULL,"
    " args TEXT NOT NULL DEFAULT '',"
    " ok INTEGER NOT NULL,"
    " kind TEXT DEFAULT NULL,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ");"
    "CREATE INDEX IF NOT EXISTS idx_mcp_audit_id ON mcp_audit(id DESC);";

// The last two statements alter tables made by steps 5 and 2, so this step cannot move ahead of
// them. The seed is kept as text, so a number written to it is read back as text.
constexpr const char* kStep12 =
    "CREATE TABLE IF NOT EXISTS storyboard_shot ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER NOT NULL,"
    " chapter_id INTEGER NOT NULL,"
    " shot_no INTEGER NOT NULL DEFAULT 0,"
    " order_index INTEGER NOT NULL DEFAULT 0,"
    " scene TEXT NOT NULL DEFAULT '',"
    " shot_type TEXT NOT NULL DEFAULT '',"
    " characters TEXT NOT NULL DEFAULT '[]',"
    " action TEXT NOT NULL DEFAULT '',"
    " dialogue TEXT NOT NULL DEFAULT '',"
    " narration TEXT NOT NULL DEFAULT '',"
    " image_prompt TEXT NOT NULL DEFAULT '',"
    " negative_prompt TEXT NOT NULL DEFAULT '',"
    " notes TEXT NOT NULL DEFAULT '',"
    " image_path TEXT DEFAULT NULL,"
    " status TEXT NOT NULL DEFAULT 'pending',"
    " seed TEXT DEFAULT NULL,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_storyboard_chapter ON storyboard_shot(chapter_id, deleted_at, order_index);"
    "ALTER TABLE character ADD COLUMN image_prompt TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE project ADD COLUMN art_style TEXT NOT NULL DEFAULT '';";

// Providers from before this step all become 'chat'. Steps 29 and 30 choose their rows by this
// column, so they rely on it being filled.
constexpr const char* kStep13 = "ALTER TABLE api_provider ADD COLUMN kind TEXT NOT NULL DEFAULT 'chat';";

// The two indexes serve different lookups: the tasks of one shot by kind, and tasks of a given
// status across all shots. A task may have no provider, as provider_id is nullable.
constexpr const char* kStep14 =
    "CREATE TABLE IF NOT EXISTS media_task ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " shot_id INTEGER NOT NULL,"
    " kind TEXT NOT NULL,"
    " provider_id INTEGER,"
    " external_task_id TEXT DEFAULT NULL,"
    " status TEXT NOT NULL DEFAULT 'pending',"
    " result_path TEXT DEFAULT NULL,"
    " error TEXT DEFAULT NULL,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ");"
    "CREATE INDEX IF NOT EXISTS idx_media_task_shot ON media_task(shot_id, kind);"
    "CREATE INDEX IF NOT EXISTS idx_media_task_status ON media_task(status);";

constexpr const char* kStep15 = "ALTER TABLE character ADD COLUMN voice_id TEXT NOT NULL DEFAULT '';";

// This table starts with one link, to the chapter; the link to a variant and the input fingerprint
// are added by step 35.
constexpr const char* kStep16 =
    "CREATE TABLE IF NOT EXISTS film_task ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER NOT NULL,"
    " chapter_id INTEGER NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'pending',"
    " result_path TEXT DEFAULT NULL,"
    " error TEXT DEFAULT NULL,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ");"
    "CREATE INDEX IF NOT EXISTS idx_film_task_chapter ON film_task(chapter_id);";

// The default is the text of an empty JSON object, so step 30 can parse an untouched row and add a
// key to it.
constexpr const char* kStep17 = "ALTER TABLE api_provider ADD COLUMN extra TEXT NOT NULL DEFAULT '{}';";
constexpr const char* kStep18 = "ALTER TABLE storyboard_shot ADD COLUMN emotion TEXT NOT NULL DEFAULT '';";
constexpr const char* kStep19 = "ALTER TABLE project ADD COLUMN style_prompt TEXT NOT NULL DEFAULT '';";
constexpr const char* kStep20 = "ALTER TABLE storyboard_shot ADD COLUMN camera TEXT NOT NULL DEFAULT '';";
constexpr const char* kStep21 = "ALTER TABLE character ADD COLUMN voice_style TEXT NOT NULL DEFAULT '';";
constexpr const char* kStep22 = "ALTER TABLE storyboard_shot ADD COLUMN speaker TEXT NOT NULL DEFAULT '';";
// Existing projects get no music path but a volume of 0.2, so the volume is set before a track is
// chosen.
constexpr const char* kStep23 =
    "ALTER TABLE project ADD COLUMN bgm_path TEXT DEFAULT NULL;"
    "ALTER TABLE project ADD COLUMN bgm_volume REAL NOT NULL DEFAULT 0.2;";
// Projects that exist when this step runs all become 'novel'.
constexpr const char* kStep24 = "ALTER TABLE project ADD COLUMN content_type TEXT NOT NULL DEFAULT 'novel';";
constexpr const char* kStep25 =
    "ALTER TABLE storyboard_shot ADD COLUMN angle TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE storyboard_shot ADD COLUMN composition TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE storyboard_shot ADD COLUMN lens TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE storyboard_shot ADD COLUMN lighting TEXT NOT NULL DEFAULT '';";

constexpr const char* kStep26 =
    "CREATE TABLE IF NOT EXISTS material_library ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " file_path TEXT NOT NULL,"
    " kind TEXT NOT NULL DEFAULT 'video',"
    " source TEXT NOT NULL DEFAULT 'private',"
    " title TEXT NOT NULL DEFAULT '',"
    " description TEXT NOT NULL DEFAULT '',"
    " tags TEXT NOT NULL DEFAULT '[]',"
    " keywords TEXT NOT NULL DEFAULT '',"
    " duration REAL,"
    " thumbnail TEXT,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_material_library_kind ON material_library(kind);";

// Each index follows the ALTER TABLE that adds its column; the other way round, CREATE INDEX would
// fail on an unknown column. The second table comes from step 26, directly before.
constexpr const char* kStep27 =
    "ALTER TABLE storyboard_shot ADD COLUMN visual_kind TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE material_library ADD COLUMN visual_kind TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX IF NOT EXISTS idx_storyboard_shot_visual_kind ON storyboard_shot(visual_kind);"
    "CREATE INDEX IF NOT EXISTS idx_material_library_visual_kind ON material_library(visual_kind);";

constexpr const char* kStep28 = "ALTER TABLE project ADD COLUMN style_sample TEXT NOT NULL DEFAULT '';";

// The source column first gives existing shots 'ai' as well; convert_existing_shots then
// overwrites those with 'legacy', so the default only lasts for shots inserted later. The
// shot_image table has to be created here because that function fills it.
constexpr const char* kStep31 =
    "ALTER TABLE storyboard_shot ADD COLUMN video_prompt TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE storyboard_shot ADD COLUMN source TEXT NOT NULL DEFAULT 'ai';"
    "CREATE TABLE IF NOT EXISTS shot_image ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " shot_id INTEGER NOT NULL,"
    " path TEXT NOT NULL,"
    " source TEXT NOT NULL DEFAULT 'ai',"
    " prompt_snapshot TEXT NOT NULL DEFAULT '',"
    " seed TEXT DEFAULT NULL,"
    " provider_id INTEGER DEFAULT NULL,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_shot_image_shot ON shot_image(shot_id, deleted_at);";

// These tables come first, and bind_products then adds the nullable columns that point at them.
// Lists such as specs and hashtags are JSON text starting as '[]'. A selling point starts enabled,
// unlike a provider, which starts disabled.
constexpr const char* kStep32 =
    "CREATE TABLE IF NOT EXISTS product ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " brand TEXT NOT NULL DEFAULT '',"
    " category TEXT NOT NULL DEFAULT '',"
    " risk_level TEXT NOT NULL DEFAULT 'normal',"
    " price_text TEXT NOT NULL DEFAULT '',"
    " specs TEXT NOT NULL DEFAULT '[]',"
    " tone TEXT NOT NULL DEFAULT '',"
    " forbidden_words TEXT NOT NULL DEFAULT '[]',"
    " link_text TEXT NOT NULL DEFAULT '',"
    " title_candidates TEXT NOT NULL DEFAULT '[]',"
    " hashtags TEXT NOT NULL DEFAULT '[]',"
    " license_note TEXT NOT NULL DEFAULT '',"
    " voice_id TEXT NOT NULL DEFAULT '',"
    " voice_style TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE TABLE IF NOT EXISTS product_point ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " product_id INTEGER NOT NULL,"
    " text TEXT NOT NULL,"
    " evidence TEXT NOT NULL DEFAULT '',"
    " kind TEXT NOT NULL DEFAULT 'feature',"
    " order_index INTEGER NOT NULL DEFAULT 0,"
    " enabled INTEGER NOT NULL DEFAULT 1,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_product_point_product ON product_point(product_id, deleted_at, order_index);"
    "CREATE TABLE IF NOT EXISTS compliance_ignore ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER NOT NULL,"
    " target_kind TEXT NOT NULL,"
    " target_id INTEGER NOT NULL,"
    " field TEXT NOT NULL DEFAULT '',"
    " term TEXT NOT NULL,"
    " rule_id TEXT NOT NULL DEFAULT '',"
    " reason_code TEXT NOT NULL DEFAULT '',"
    " reason_text TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_compliance_ignore_project ON compliance_ignore(project_id, deleted_at);";

// A null est_cost means no estimate was stored, which differs from an estimate of 0, so sums and
// averages skip it. Project and shot are optional, but a usage row must name its provider. Both
// indexes end with created_at to serve date ranges within one project or provider.
constexpr const char* kStep33 =
    "CREATE TABLE IF NOT EXISTS ai_usage ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER DEFAULT NULL,"
    " shot_id INTEGER DEFAULT NULL,"
    " provider_id INTEGER NOT NULL,"
    " kind TEXT NOT NULL,"
    " units INTEGER NOT NULL DEFAULT 0,"
    " est_cost REAL DEFAULT NULL,"
    " status TEXT NOT NULL DEFAULT 'ok',"
    " note TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ");"
    "CREATE INDEX IF NOT EXISTS idx_ai_usage_project ON ai_usage(project_id, created_at);"
    "CREATE INDEX IF NOT EXISTS idx_ai_usage_provider ON ai_usage(provider_id, created_at);";

// Here seed is an integer with default 0, while the seed columns of shots, characters and
// candidate images are nullable text, so values do not compare equal across them without a
// conversion.
constexpr const char* kStep35 =
    "CREATE TABLE IF NOT EXISTS film_variant ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER NOT NULL,"
    " chapter_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " params TEXT NOT NULL DEFAULT '{}',"
    " seed INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " updated_at TEXT NOT NULL DEFAULT " QN_NOW ","
    " deleted_at TEXT DEFAULT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_film_variant_chapter ON film_variant(chapter_id);";

#undef QN_PRESET_IF_ABSENT
#undef QN_NOW
// clang-format on

using StepLog = Result<std::optional<std::string>>;

// The size test must come first: for text "v1" and suffix "/v1" the subtraction 2 - 3 would wrap
// to a huge offset and substr would throw. An empty suffix matches any text.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Anthropic chat endpoints get the "/v1" that the request builder no longer
// appends by itself.
StepLog fix_anthropic_endpoints(Connection& c) {
  struct ChatRow {
    std::int64_t id;
    std::string endpoint;
    std::string extra;
  };
  // The kind and extra columns date from steps 13 and 17, so they exist in any file that reaches
  // this step.
  QN_TRY(Statement select, c.prepare("SELECT id, endpoint, extra FROM api_provider WHERE kind = 'chat'"));
  // All rows are copied out before the first UPDATE, so the table is not changed while the select
  // is still walking it.
  QN_TRY(std::vector<ChatRow> rows, collect_rows(select, [](const Row& row) -> Result<ChatRow> {
           ChatRow chat;
           QN_CHECK(RowReader(row).read(chat.id, chat.endpoint, chat.extra));
           return chat;
         }));
  std::uint64_t fixed = 0;
  for (const ChatRow& row : rows) {
    if (!brenlow::is_anthropic_provider(row.extra, row.endpoint)) continue;
    // Only the working copy loses outer whitespace and trailing slashes: "host/api//" becomes
    // "host/api" and is stored as "host/api/v1".
    std::string_view base = trim_unicode_whitespace(row.endpoint);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    // An endpoint that already ends in the version or the full messages path is left exactly as
    // stored, so "host/v1/" keeps its slash. An endpoint that is empty after trimming is skipped
    // too, as it would otherwise turn into a bare "/v1". The test also means that a second pass
    // would change nothing.
    if (base.empty() || ends_with(base, "/v1/messages") || ends_with(base, "/v1")) continue;
    QN_TRY(Statement update, c.prepare("UPDATE api_provider SET endpoint = ?1 WHERE id = ?2"));
    QN_CHECK(update.bind_all(fmt::format("{}/v1", base), row.id));
    QN_CHECK(update.run());
    ++fixed;
  }
  return fmt::format("v30：修正了 {} 条 Anthropic 对话端点", fixed);
}

// Video providers of the New API relay get the marker that selects its
// request format.
StepLog mark_new_api_video_providers(Connection& c) {
  struct VideoRow {
    std::int64_t id;
    std::string extra;
  };
  // The host word is pasted into the LIKE pattern rather than bound, so it must stay a plain
  // lower-case constant without quotes, % or _. It matches anywhere in the endpoint, not just in
  // the host part.
  QN_TRY(Statement select, c.prepare(fmt::format("SELECT id, extra FROM api_provider WHERE kind = 'video' AND "
                                                 "lower(endpoint) LIKE '%{}%'",
                                                 kNewApiRelayHostWord)));
  QN_TRY(std::vector<VideoRow> rows, collect_rows(select, [](const Row& row) -> Result<VideoRow> {
           VideoRow video;
           QN_CHECK(RowReader(row).read(video.id, video.extra));
           return video;
         }));
  std::uint64_t marked = 0;
  for (const VideoRow& row : rows) {
    auto parsed = parse_strict_json(trim_unicode_whitespace(row.extra), last_repeated_key_wins());
    // Text that does not parse, or parses to something other than an object, is replaced by a new
    // object: "[]" ends up as {"video_api":"newapi"}. A proper object keeps its other keys and,
    // being ordered_json, their order.
    auto object = parsed && parsed->is_object() ? std::move(*parsed) : nlohmann::ordered_json::object();
    // Any existing marker wins, whatever its value, even null. Such rows are neither rewritten nor
    // counted.
    if (object.contains("video_api")) continue;
    object["video_api"] = "newapi";
    QN_TRY(Statement update, c.prepare("UPDATE api_provider SET extra = ?1 WHERE id = ?2"));
    // The output is compact and keeps non-ASCII characters as they are. The replace handler swaps
    // invalid UTF-8 for U+FFFD; the default handler would throw an exception instead of returning
    // a Status.
    QN_CHECK(update.bind_all(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), row.id));
    QN_CHECK(update.run());
    ++marked;
  }
  return fmt::format("v31：{} 条视频供应商补上 New API 标记", marked);
}

// Shots made before candidates existed are "legacy"; their current image
// becomes their first candidate.
StepLog convert_existing_shots(Connection& c) {
  // There is deliberately no WHERE: every shot present now predates the column, soft-deleted ones
  // included. Both statements return their row counts for the log, so 10 shots of which 4 have an
  // image give 10 and 4.
  QN_TRY(std::uint64_t legacy, c.execute("UPDATE storyboard_shot SET source = 'legacy'"));
  // The trim set is space plus tab, line feed, vertical tab, form feed and carriage return, so a
  // path made only of these counts as no image. ORDER BY makes candidate ids follow shot ids. The
  // candidate's own source is 'ai' even though its shot is now 'legacy', and its provider_id stays
  // null.
  QN_TRY(std::uint64_t backfilled,
         c.execute("INSERT INTO shot_image (shot_id, path, source, prompt_snapshot, seed) "
                   "SELECT id, image_path, 'ai', image_prompt, seed FROM storyboard_shot "
                   "WHERE image_path IS NOT NULL AND trim(image_path, ' ' || char(9, 10, 11, 12, 13)) <> '' "
                   "ORDER BY id"));
  return fmt::format("v32：{} 个存量分镜来源标为 legacy，为 {} 个已有当前图的分镜回填了候选图", legacy, backfilled);
}

// Adds the optional links to the tables that kStep32 has just created. Existing rows get null,
// meaning not bound. The index on material_library.product_id comes last because it needs the
// column. The empty optional reports success with nothing to log.
StepLog bind_products(Connection& c) {
  QN_CHECK(add_column_if_missing(c, "project", "product_id", "INTEGER DEFAULT NULL"));
  QN_CHECK(add_column_if_missing(c, "material_library", "product_id", "INTEGER DEFAULT NULL"));
  QN_CHECK(add_column_if_missing(c, "storyboard_shot", "point_id", "INTEGER DEFAULT NULL"));
  QN_CHECK(c.exec_batch("CREATE INDEX IF NOT EXISTS idx_material_library_product ON material_library(product_id);"));
  return std::optional<std::string>();
}

// The default of 0 leaves the mark off for all material already in the library.
StepLog add_prefer_opening(Connection& c) {
  QN_CHECK(add_column_if_missing(c, "material_library", "prefer_opening", "INTEGER NOT NULL DEFAULT 0"));
  return std::optional<std::string>();
}

// Tasks made before variants existed keep null in both columns, which tells them apart from tasks
// tied to a film_variant row. The index is built after its column, as in bind_products.
StepLog add_film_task_variant(Connection& c) {
  QN_CHECK(add_column_if_missing(c, "film_task", "variant_id", "INTEGER DEFAULT NULL"));
  QN_CHECK(add_column_if_missing(c, "film_task", "input_fingerprint", "TEXT DEFAULT NULL"));
  QN_CHECK(c.exec_batch("CREATE INDEX IF NOT EXISTS idx_film_task_variant ON film_task(variant_id);"));
  return std::optional<std::string>();
}

// Position is meaning: entry N upgrades version N to N + 1, and the version numbers in the log
// texts are not checked against it. New steps go at the end; inserting or removing one would shift
// the rest, and existing files would skip or repeat work. With 36 entries, a file at version 29
// starts with fix_anthropic_endpoints, and one at 36 has nothing to run. Editing an old entry does
// not reach files already past it.
constexpr auto kSteps = std::to_array<MigrationStep>({
    {"数据库迁移: v0 -> v1", kStep0, nullptr},
    {"数据库迁移: v1 -> v2（软删除支持）", kStep1, nullptr},
    {"数据库迁移: v2 -> v3（小说工程表 project）", kStep2, nullptr},
    {"数据库迁移: v3 -> v4（章节表 chapter）", kStep3, nullptr},
    {"数据库迁移: v4 -> v5（AI 供应商表 api_provider）", kStep4, nullptr},
    {"数据库迁移: v5 -> v6（Story Bible：character/worldbuilding/timeline）", kStep5, nullptr},
    {"数据库迁移: v6 -> v7（预置更多 AI 供应商 + 默认启用 DeepSeek）", kStep6, nullptr},
    {"数据库迁移: v7 -> v8（清理从未配置 Key 的预置供应商，改为按需添加）", kStep7, nullptr},
    {"数据库迁移: v8 -> v9（章节版本快照表 chapter_version）", kStep8, nullptr},
    {"数据库迁移: v9 -> v10（章节摘要 summary）", kStep9, nullptr},
    {"数据库迁移: v10 -> v11（MCP 接入令牌表 mcp_token）", kStep10, nullptr},
    {"数据库迁移: v11 -> v12（MCP 调用审计表 mcp_audit）", kStep11, nullptr},
    {"数据库迁移: v12 -> v13（漫剧化分镜表 storyboard_shot + 角色出图提示词 + 作品画风令牌）", kStep12, nullptr},
    {"数据库迁移: v13 -> v14（AI 供应商加类型 kind：chat/image/video）", kStep13, nullptr},
    {"数据库迁移: v14 -> v15（异步媒体任务表 media_task：图生视频/TTS）", kStep14, nullptr},
    {"数据库迁移: v15 -> v16（角色卡加配音音色 voice_id 预留字段）", kStep15, nullptr},
    {"数据库迁移: v16 -> v17（成片任务表 film_task）", kStep16, nullptr},
    {"数据库迁移: v17 -> v18（api_provider 加扩展配置 extra）", kStep17, nullptr},
    {"数据库迁移: v18 -> v19（storyboard_shot 加情感标签 emotion）", kStep18, nullptr},
    {"数据库迁移: v19 -> v20（project 加写作风格提示词 style_prompt）", kStep19, nullptr},
    {"数据库迁移: v20 -> v21（storyboard_shot 加运镜字段 camera）", kStep20, nullptr},
    {"数据库迁移: v21 -> v22（角色卡加演绎风格 voice_style）", kStep21, nullptr},
    {"数据库迁移: v22 -> v23（storyboard_shot 加说话人 speaker）", kStep22, nullptr},
    {"数据库迁移: v23 -> v24（project 加背景音乐 bgm_path / bgm_volume）", kStep23, nullptr},
    {"数据库迁移: v24 -> v25（project 加内容类型 content_type）", kStep24, nullptr},
    {"数据库迁移: v25 -> v26（storyboard_shot 加机位/构图/焦段/光线）", kStep25, nullptr},
    {"数据库迁移: v26 -> v27（新建科普素材库 material_library）", kStep26, nullptr},
    {"数据库迁移: v27 -> v28（storyboard_shot / material_library 加画面类型 visual_kind）", kStep27, nullptr},
    {"数据库迁移: v28 -> v29（project 加文风样本 style_sample）", kStep28, nullptr},
    {"数据库迁移: v29 -> v30（Anthropic 对话端点补 /v1，端点拼接改由 brenlow 负责）", "", fix_anthropic_endpoints},
    {"数据库迁移: v30 -> v31（New API 视频中转站补 extra.video_api 标记）", "", mark_new_api_video_providers},
    {"数据库迁移: v31 -> v32（分镜加 video_prompt/source + 候选图表 shot_image）", kStep31, convert_existing_shots},
    {"数据库迁移: v32 -> v33（商品 / 卖点 / 合规忽略表 + 三个可空绑定列）", kStep32, bind_products},
    {"数据库迁移: v33 -> v34（AI 用量记录表 ai_usage）", kStep33, nullptr},
    {"数据库迁移: v34 -> v35（素材库加「优先用于开头」标记 prefer_opening）", "", add_prefer_opening},
    {"数据库迁移: v35 -> v36（成片变体 film_variant + film_task.variant_id / input_fingerprint）", kStep35,
     add_film_task_variant},
});

}  // namespace

// Constant-initialised, so SCHEMA_VERSION (schema.cpp) reads it whatever the
// order of the files' initialisation.
constinit const std::int32_t kMigrationStepCount = static_cast<std::int32_t>(kSteps.size());

// The checked at() throws std::out_of_range for a bad version instead of reading past the array. A
// negative one is caught as well, since -1 converts to the largest size_t. The version equal to
// the step count has no step. The reference points into a static array and stays valid.
const MigrationStep& migration_step(std::int32_t from_version) {
  return kSteps.at(static_cast<std::size_t>(from_version));
}

// Lets a step pass over a column that is already there, where a plain ALTER TABLE would fail. A
// column found by name is accepted as it is: its type and default are not compared with the
// definition.
Status add_column_if_missing(Connection& connection, std::string_view table, std::string_view column,
                             std::string_view definition) {
  QN_TRY(Statement count, connection.prepare("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2"));
  QN_CHECK(count.bind_all(table, column));
  QN_TRY(bool has_row, count.step());
  if (has_row && count.column_int64(0) > 0) return {};
  // SQLite cannot bind identifiers or column definitions as parameters, so these have to be
  // formatted into the text.
  return connection.exec_batch(fmt::format("ALTER TABLE {} ADD COLUMN {} {};", table, column, definition));
}

}  // namespace quarnelle::database
