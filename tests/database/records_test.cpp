/*
 * Checks how stored rows become records and how those are written as JSON. The lenient column
 * parsers are tried on bare strings first. The RowMapping tests then open a new database each,
 * mostly insert rows with plain SQL, and read them through a record's column list and its row
 * mapper, comparing compact JSON text, so member order, nulls and omitted members all count. A
 * column list and its mapper belong together, because columns are read by position. The last test
 * builds its records in memory and needs no database.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "database/database.h"
#include "database/json_columns.h"
#include "database/open_database.h"
#include "services/chapters/chapter_records.h"
#include "services/film/film_records.h"
#include "services/mcp/mcp_tokens.h"
#include "services/mcp/rpc_endpoint.h"
#include "services/media_tasks/media_task_record.h"
#include "services/products/product_records.h"
#include "services/project_package/package_import.h"
#include "services/projects/project_records.h"
#include "services/providers/provider_records.h"
#include "services/story_bible/character_records.h"
#include "services/storyboard/storyboard_records.h"
#include "services/updater/sources.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

using database::Connection;
using database::Statement;
using quarnelle::testing::TempDir;

// Only a JSON array made up entirely of strings gives a list. One wrong element empties the whole
// result: ["a",1] reads as no entries, not as "a".
TEST(LenientJsonColumns, TextListsReadBadJsonAsEmpty) {
  struct Case {
    // A std::string, not a C string, because one case holds a NUL byte that would otherwise end
    // the text early.
    std::string stored;
    std::vector<std::string> expected;
  };
  // In the NUL case the length 7 is the five characters of ["a"], the NUL and the x. The bytes
  // after the closing bracket must make the text invalid, while ordinary white space around the
  // array is accepted.
  const Case cases[] = {
      {R"(["a","乙"])", {"a", "乙"}},
      {"\xEF\xBB\xBF[\"a\"]", {}},  // a byte order mark is not white space
      {std::string("[\"a\"]\0x", 7), {}},
      {" \n[\"a\"]\t", {"a"}},
      {"[]", {}},
      {"not json", {}},
      {R"(["a"] x)", {}},
      {R"(["a",1])", {}},
      {R"(["a",null])", {}},
      {R"({"a":"b"})", {}},
      {R"("a")", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_lenient_text_list(c.stored), c.expected) << c.stored;
}

// Every entry must be an object with key and value, each a string and each given once. A single
// bad entry turns the whole list into [], and other members such as unit are dropped.
TEST(LenientJsonColumns, ProductSpecsNeedKeyAndValueEverywhere) {
  struct Case {
    const char* stored;
    const char* expected_json;
  };
  // The written order is key then value whatever the stored order, as the second case shows. An
  // empty value string still counts as present.
  const Case cases[] = {
      {R"([{"key":"容量","value":"500ml","unit":"x"}])", R"([{"key":"容量","value":"500ml"}])"},
      {R"([{"value":"v","key":"k"},{"key":"k2","value":""}])", R"([{"key":"k","value":"v"},{"key":"k2","value":""}])"},
      {R"([{"key":"k"}])", "[]"},
      {R"([{"key":"k","value":2}])", "[]"},
      {R"([{"key":"k","value":"v"},3])", "[]"},
      {R"([{"key":"a","key":"b","value":"v"}])", "[]"},
      {R"([{"key":"k","value":"v","value":"w"}])", "[]"},
      // Ignored members may come twice, also inside them.
      {R"([{"key":"k","note":1,"value":"v","note":2}])", R"([{"key":"k","value":"v"}])"},
      {R"([{"key":"k","value":"v","x":{"key":1,"key":2}}])", R"([{"key":"k","value":"v"}])"},
      {R"({"key":"k","value":"v"})", "[]"},
      {"garbage", "[]"},
  };
  for (const Case& c : cases) {
    // Written through ordered_json, which keeps the order in which members are added, so the
    // comparison also fixes the order of the output.
    nlohmann::ordered_json written = parse_lenient_product_specs(c.stored);
    EXPECT_EQ(written.dump(), c.expected_json) << c.stored;
  }
  // Member names match by exact case, so an entry spelling it "Key" has an ignored member and
  // still lacks its key.
  EXPECT_EQ(visit_product_spec_field("key"), ProductSpecField::Key);
  EXPECT_EQ(visit_product_spec_field("value"), ProductSpecField::Value);
  EXPECT_EQ(visit_product_spec_field("Key"), ProductSpecField::Ignored);
}

// Valid JSON is kept as a value with its member order, and anything else becomes a JSON string of
// the raw text, so no stored content is lost.
TEST(LenientJsonColumns, VariantParamsKeepJsonOrFallBackToText) {
  EXPECT_EQ(parse_json_or_raw_text(R"({"version":2,"bgm":null,"a":[1]})").dump(),
            R"({"version":2,"bgm":null,"a":[1]})");
  EXPECT_EQ(parse_json_or_raw_text("abc"), nlohmann::ordered_json("abc"));
  // Truncated JSON is no object, so the dump is the original text in quotes with its inner quotes
  // escaped.
  EXPECT_EQ(parse_json_or_raw_text("{\"a\":").dump(), R"("{\"a\":")");
  // A repeated member is accepted here, unlike key and value in product specs: the last value wins
  // but keeps the first position, so a is 3 and still precedes b.
  EXPECT_EQ(parse_json_or_raw_text(R"({"a":1,"b":2,"a":3})").dump(), R"({"a":3,"b":2})");
  // Nesting too deep to copy or write out safely reads as text.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 100000 nested arrays come back as the very text that went in. The check after this one holds
  // the other side: a depth of 256 must still parse as an array, so any limit has to lie between
  // the two.
  nlohmann::ordered_json written = parse_json_or_raw_text(deep);
  EXPECT_EQ(written, nlohmann::ordered_json(deep));
  EXPECT_TRUE(parse_json_or_raw_text(std::string(256, '[') + std::string(256, ']')).is_array());
}

// Each test works on its own newly opened database. open_database supplies the tables, since the
// tests insert without creating any.
class RowMapping : public ::testing::Test {
 protected:
  // Opening can fail, so db_ is an optional filled only after the result has been checked. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    auto opened = database::open_database(dir_.path());
    ASSERT_TRUE(opened) << opened.error().text;
    db_.emplace(std::move(*opened));
  }

  // Runs one or more statements as a batch. The assertion leaves only this helper, so after a
  // failure the calling test goes on and its later checks fail too.
  void exec(const std::string& sql) {
    auto done = db_->with_lock([&](Connection& c) { return c.exec_batch(sql); });
    ASSERT_TRUE(done) << done.error().text;
  }

  // Maps every row of `sql` and writes each as compact JSON.
  template <class Mapper>
  Result<std::vector<std::string>> mapped_json(const std::string& sql, Mapper mapper) {
    // Statement and records stay inside the lock, and only the finished strings leave it. A
    // failure to prepare or to map any row fails the whole result, so a caller never sees part of
    // a list.
    return db_->with_lock([&](Connection& c) -> Result<std::vector<std::string>> {
      QN_TRY(Statement statement, c.prepare(sql));
      QN_TRY(auto records, database::collect_rows(statement, mapper));
      std::vector<std::string> out;
      // Going through ordered_json keeps the members in the order the record writes them, which
      // the expected texts rely on.
      for (const auto& record : records) out.push_back(nlohmann::ordered_json(record).dump());
      return out;
    });
  }

  // Declared before db_ so that the database is destroyed before the directory holding its files.
  TempDir dir_;
  std::optional<database::Database> db_;
};

// The first row sets only a few columns and shows the defaults; the second sets the members that
// are otherwise left out.
TEST_F(RowMapping, ShotsLeaveOutDefaultsAndReadBadListsAsEmpty) {
  exec(
      "INSERT INTO storyboard_shot (project_id, chapter_id, characters, created_at, updated_at)"
      " VALUES (1, 2, 'not json', 't0', 't1');"
      "INSERT INTO storyboard_shot (project_id, chapter_id, characters, source, visual_kind, video_prompt,"
      " point_id, image_path, seed, created_at, updated_at)"
      " VALUES (1, 2, '[\"林\", \"苏\"]', 'legacy', 'product', 'slow pan', 9, 'storyboard_images/a.png', '7',"
      " 't0', 't1');");
  // ORDER BY id makes the position in the result match the order of insertion.
  auto shots = mapped_json(fmt::format("SELECT {} FROM storyboard_shot ORDER BY id", kStoryboardShotColumns),
                           map_storyboard_shot_row);
  ASSERT_TRUE(shots) << shots.error().text;
  // Must stop the test on a mismatch, because both elements are indexed below.
  ASSERT_EQ(shots->size(), 2u);
  // visual_kind, video_prompt, source and point_id are left out at their defaults, yet image_path
  // and seed are written as null. The unreadable characters text becomes an empty list instead of
  // an error.
  EXPECT_EQ((*shots)[0],
            R"({"id":1,"project_id":1,"chapter_id":2,"shot_no":0,"order_index":0,"scene":"","shot_type":"",)"
            R"("characters":[],"action":"","dialogue":"","narration":"","emotion":"","camera":"","angle":"",)"
            R"("composition":"","lens":"","lighting":"","speaker":"","image_prompt":"","negative_prompt":"",)"
            R"("notes":"","image_path":null,"status":"pending","seed":null,"created_at":"t0","updated_at":"t1"})");
  // Once set, the omitted members appear at fixed places, point_id after updated_at. The stored
  // space between the two names is gone because the list is parsed and written anew.
  EXPECT_EQ((*shots)[1],
            R"({"id":2,"project_id":1,"chapter_id":2,"shot_no":0,"order_index":0,"scene":"","shot_type":"",)"
            R"("visual_kind":"product","characters":["林","苏"],"action":"","dialogue":"","narration":"",)"
            R"("emotion":"","camera":"","angle":"","composition":"","lens":"","lighting":"","speaker":"",)"
            R"("image_prompt":"","negative_prompt":"","notes":"","video_prompt":"slow pan","source":"legacy",)"
            R"("image_path":"storyboard_images/a.png","status":"pending","seed":"7","created_at":"t0",)"
            R"("updated_at":"t1","point_id":9})");
}

// word_count and chapter_count are not inserted into project at all; they come from the chapter
// rows whose deleted_at is null.
TEST_F(RowMapping, ProjectsCountOnlyLiveChapters) {
  exec(
      "INSERT INTO project (title, created_at, updated_at) VALUES ('书', 't0', 't1');"
      "INSERT INTO project (title, product_id, cover_path, created_at, updated_at)"
      " VALUES ('空', 3, 'project_covers/c.png', 't0', 't1');"
      "INSERT INTO chapter (project_id, title, word_count) VALUES (1, 'a', 100);"
      "INSERT INTO chapter (project_id, title, word_count) VALUES (1, 'b', 20);"
      "INSERT INTO chapter (project_id, title, word_count, deleted_at) VALUES (1, 'c', 5, 'x');"
      "INSERT INTO chapter (project_id, title, word_count, deleted_at) VALUES (2, 'd', 5, 'x');");
  auto projects = mapped_json(fmt::format("SELECT {} FROM project ORDER BY id", kProjectColumns), map_project_row);
  ASSERT_TRUE(projects) << projects.error().text;
  // Two live chapters of 100 and 20 words give 120 and 2, and the deleted one with 5 words adds
  // nothing. product_id is unset and therefore left out.
  EXPECT_EQ((*projects)[0],
            R"({"id":1,"title":"书","genre":"","summary":"","word_goal":0,"status":"草稿","cover_path":null,)"
            R"("art_style":"","style_prompt":"","style_sample":"","bgm_path":null,"bgm_volume":0.2,)"
            R"("content_type":"novel","word_count":120,"chapter_count":2,"created_at":"t0","updated_at":"t1"})");
  // A project whose only chapter is deleted reads 0 for both counts, not null. Its product_id is
  // set and comes last.
  EXPECT_EQ((*projects)[1],
            R"({"id":2,"title":"空","genre":"","summary":"","word_goal":0,"status":"草稿",)"
            R"("cover_path":"project_covers/c.png","art_style":"","style_prompt":"","style_sample":"",)"
            R"("bgm_path":null,"bgm_volume":0.2,"content_type":"novel","word_count":0,"chapter_count":0,)"
            R"("created_at":"t0","updated_at":"t1","product_id":3})");
}

TEST_F(RowMapping, MaterialsWriteProductAndOpeningFlagOnlyWhenSet) {
  exec(
      "INSERT INTO material_library (file_path, tags, created_at, updated_at)"
      " VALUES ('materials/a.mp4', '[1]', 't0', 't1');"
      "INSERT INTO material_library (file_path, tags, duration, product_id, prefer_opening, created_at,"
      " updated_at) VALUES ('materials/b.png', '[\"x\"]', 3, 4, 1, 't0', 't1');");
  auto items =
      mapped_json(fmt::format("SELECT {} FROM material_library ORDER BY id", kMaterialColumns), map_material_row);
  ASSERT_TRUE(items) << items.error().text;
  // The stored tags '[1]' hold a number, so the list reads as empty. duration stays as null, while
  // the unset product_id and prefer_opening vanish.
  EXPECT_EQ((*items)[0], R"({"id":1,"file_path":"materials/a.mp4","kind":"video","visual_kind":"","source":"private",)"
                         R"("title":"","description":"","tags":[],"keywords":"","duration":null,"thumbnail":null,)"
                         R"("created_at":"t0","updated_at":"t1"})");
  // duration was inserted as the integer 3 but is read as a real, hence 3.0 in the output.
  EXPECT_EQ((*items)[1], R"({"id":2,"file_path":"materials/b.png","kind":"video","visual_kind":"","source":"private",)"
                         R"("title":"","description":"","tags":["x"],"keywords":"","duration":3.0,"thumbnail":null,)"
                         R"("created_at":"t0","updated_at":"t1","product_id":4,"prefer_opening":true})");
}

TEST_F(RowMapping, OtherRecordsKeepTheirMemberOrder) {
  // Some values are malformed on purpose for the lenient readers: params 'abc' must come back as a
  // JSON string, and hashtags 'bad' and traits with a number as empty lists.
  exec(
      "INSERT INTO api_provider (name, endpoint, model, api_key_enc, enabled, created_at, updated_at, extra)"
      " VALUES ('p', 'https://e', 'm', 'enc', 1, 't0', 't1', '{\"protocol\":\"anthropic\"}');"
      "INSERT INTO film_task (project_id, chapter_id, created_at, updated_at) VALUES (1, 2, 't0', 't1');"
      "INSERT INTO film_task (project_id, chapter_id, status, variant_id, input_fingerprint, created_at,"
      " updated_at) VALUES (1, 2, 'done', 5, 'fp', 't0', 't1');"
      "INSERT INTO film_variant (project_id, chapter_id, name, params, created_at, updated_at)"
      " VALUES (1, 2, 'v', 'abc', 't0', 't1');"
      "INSERT INTO product (name, specs, hashtags, created_at, updated_at)"
      " VALUES ('n', '[{\"key\":\"k\",\"value\":\"v\"}]', 'bad', 't0', 't1');"
      "INSERT INTO product_point (product_id, text, enabled, created_at, updated_at)"
      " VALUES (1, 't', 0, 't0', 't1');"
      "INSERT INTO shot_image (shot_id, path, created_at) VALUES (3, 'storyboard_images/x.png', 't0');"
      "INSERT INTO media_task (shot_id, kind, created_at, updated_at) VALUES (3, 'tts', 't0', 't1');"
      "INSERT INTO character (project_id, name, traits, created_at, updated_at)"
      " VALUES (1, 'c', '[\"a\",2]', 't0', 't1');"
      "INSERT INTO chapter (project_id, title, created_at, updated_at) VALUES (1, 'ch', 't0', 't1');");
  struct Case {
    std::string sql;
    // The mappers differ in type, so each is hidden behind a std::function. The query runs only
    // when map is called in the loop below.
    std::function<Result<std::vector<std::string>>()> map;
    std::vector<std::string> expected;
  };
  // Builds the SQL at once and captures it by value together with the mapper, so the returned
  // callable does not depend on the arguments. It does hold this and must not outlive the test.
  auto query = [this](std::string_view columns, const char* table, auto mapper) {
    return [this, sql = fmt::format("SELECT {} FROM {} ORDER BY id", columns, table), mapper] {
      return mapped_json(sql, mapper);
    };
  };
  // The stored key appears only as has_key, and extra stays a string with its quotes escaped
  // instead of becoming an object. The film task without a variant leaves out variant_id and
  // input_fingerprint; the second task writes both at the end. The provider's id is 7 although it
  // is the only row read back, so this table's ids do not start at 1 in a new database.
  const Case cases[] = {
      {"api_provider",
       query(kApiProviderColumns, "api_provider", map_api_provider_row),
       {R"({"id":7,"name":"p","endpoint":"https://e","model":"m","kind":"chat","enabled":true,)"
        R"("is_default":false,"has_key":true,"extra":"{\"protocol\":\"anthropic\"}","created_at":"t0",)"
        R"("updated_at":"t1"})"}},
      {"film_task",
       query(kFilmTaskColumns, "film_task", map_film_task_row),
       {R"({"id":1,"project_id":1,"chapter_id":2,"status":"pending","result_path":null,"error":null,)"
        R"("created_at":"t0","updated_at":"t1"})",
        R"({"id":2,"project_id":1,"chapter_id":2,"status":"done","result_path":null,"error":null,)"
        R"("created_at":"t0","updated_at":"t1","variant_id":5,"input_fingerprint":"fp"})"}},
      {"film_variant",
       query(kFilmVariantColumns, "film_variant", map_film_variant_row),
       {R"({"id":1,"project_id":1,"chapter_id":2,"name":"v","params":"abc","seed":0,"created_at":"t0",)"
        R"("updated_at":"t1"})"}},
      {"product",
       query(kProductColumns, "product", map_product_row),
       {R"({"id":1,"name":"n","brand":"","category":"","risk_level":"normal","price_text":"",)"
        R"("specs":[{"key":"k","value":"v"}],"tone":"","forbidden_words":[],"link_text":"",)"
        R"("title_candidates":[],"hashtags":[],"license_note":"","voice_id":"","voice_style":"",)"
        R"("created_at":"t0","updated_at":"t1"})"}},
      {"product_point",
       query(kProductPointColumns, "product_point", map_product_point_row),
       {R"({"id":1,"product_id":1,"text":"t","evidence":"","kind":"feature","order_index":0,)"
        R"("enabled":false,"created_at":"t0","updated_at":"t1"})"}},
      {"shot_image",
       query(kShotImageColumns, "shot_image", map_shot_image_row),
       {R"({"id":1,"shot_id":3,"path":"storyboard_images/x.png","source":"ai","prompt_snapshot":"",)"
        R"("seed":null,"provider_id":null,"created_at":"t0"})"}},
      {"media_task",
       query(kMediaTaskColumns, "media_task", map_media_task_row),
       {R"({"id":1,"shot_id":3,"kind":"tts","provider_id":null,"external_task_id":null,"status":"pending",)"
        R"("result_path":null,"error":null,"created_at":"t0","updated_at":"t1"})"}},
      {"character",
       query(kCharacterColumns, "character", map_character_row),
       {R"({"id":1,"project_id":1,"name":"c","role":"","one_liner":"","appearance":"","personality":"",)"
        R"("relations":"","traits":[],"notes":"","ref_image_path":null,"seed":null,"lora_tag":null,)"
        R"("image_prompt":"","voice_id":"","voice_style":"","created_at":"t0","updated_at":"t1"})"}},
      {"chapter",
       query(kChapterColumns, "chapter", map_chapter_row),
       {R"({"id":1,"project_id":1,"volume":"","title":"ch","content":"","word_count":0,"order_index":0,)"
        R"("outline":"","summary":"","created_at":"t0","updated_at":"t1"})"}},
  };
  for (const Case& c : cases) {
    auto written = c.map();
    // error() and the value are each read only in the matching state, so a failed query ends the
    // test before its rows are compared.
    ASSERT_TRUE(written) << c.sql << ": " << written.error().text;
    EXPECT_EQ(*written, c.expected) << c.sql;
  }
}

// The SELECT list is the stored fields in table order: a computed column
// carries its expression and its name, a member that is not a column is not
// selected, and a query may read columns of its own after the record's.
TEST_F(RowMapping, SelectListsAreTheStoredFieldsInTableOrder) {
  // has_key shows a computed column: the expression is in parentheses and named with AS, and the
  // encrypted key itself is not selected.
  const std::pair<std::string_view, std::string_view> lists[] = {
      {kApiProviderColumns,
       "id, name, endpoint, model, kind, enabled, is_default, (api_key_enc IS NOT NULL) AS has_key, extra, "
       "created_at, updated_at"},
      {kFilmTaskColumns,
       "id, project_id, chapter_id, status, result_path, error, created_at, updated_at, variant_id, "
       "input_fingerprint"},
  };
  for (const auto& [derived, expected] : lists) EXPECT_EQ(derived, expected);
  // Checked at compile time, and equal to the ten names in the film_task list above. A new stored
  // field must change both.
  static_assert(database::record_column_count<FilmTask>() == 10);

  exec("INSERT INTO film_task (project_id, chapter_id, created_at, updated_at) VALUES (1, 2, 't0', 't1');");
  auto read = db_->with_lock([](Connection& c) -> Result<std::pair<std::string, std::string>> {
    // The literal 'after' becomes the eleventh column, directly behind the record's ten.
    QN_TRY(Statement statement, c.prepare(fmt::format("SELECT {}, 'after' FROM film_task", kFilmTaskColumns)));
    QN_TRY(bool has_row, statement.step());
    // Column values exist only while the statement stands on a row, so an empty result is turned
    // into an error before anything is read.
    if (!has_row) return fail(AppError::database("no row"));
    // One reader serves both reads because it carries the position: the record takes its ten
    // columns, and next then yields the eleventh. A second reader would not start there.
    database::RowReader columns(statement);
    QN_TRY(FilmTask task, database::read_record_columns<FilmTask>(columns));
    QN_TRY(std::string after, columns.next<std::string>());
    return std::pair{nlohmann::ordered_json(task).dump(), after};
  });
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->first, R"({"id":1,"project_id":1,"chapter_id":2,"status":"pending","result_path":null,)"
                         R"("error":null,"created_at":"t0","updated_at":"t1"})");
  EXPECT_EQ(read->second, "after");
}

// Without GROUP BY an aggregate query returns one row even over an empty table. The counts and
// units must then read 0, while est_cost remains null because nothing was priced.
TEST_F(RowMapping, UsageBucketOverNoRowsReadsZeros) {
  auto buckets =
      mapped_json(fmt::format("SELECT NULL, NULL, {} FROM ai_usage u", kUsageBucketAggregates), map_usage_bucket_row);
  ASSERT_TRUE(buckets) << buckets.error().text;
  EXPECT_EQ(*buckets, std::vector<std::string>{R"({"id":null,"name":null,"requests":0,"failed_requests":0,"units":0,)"
                                               R"("est_cost":null,"unpriced_requests":0})"});
  // The second request has failed and has no est_cost. The bucket therefore shows 2 requests, 1
  // failed, 10 + 5 = 15 units, a cost of 0.5 from the first alone and 1 unpriced.
  exec(
      "INSERT INTO ai_usage (provider_id, kind, units, est_cost, status) VALUES (7, 'chat', 10, 0.5, 'ok');"
      "INSERT INTO ai_usage (provider_id, kind, units, status) VALUES (7, 'chat', 5, 'error');");
  buckets = mapped_json(
      fmt::format("SELECT u.provider_id, 'p', {} FROM ai_usage u GROUP BY u.provider_id", kUsageBucketAggregates),
      map_usage_bucket_row);
  ASSERT_TRUE(buckets) << buckets.error().text;
  EXPECT_EQ(*buckets, std::vector<std::string>{R"({"id":7,"name":"p","requests":2,"failed_requests":1,"units":15,)"
                                               R"("est_cost":0.5,"unpriced_requests":1})"});
}

TEST_F(RowMapping, AWrongTypeFailsTheWholeQueryNamingTheColumn) {
  struct Case {
    const char* sql;
    const char* fragment;
  };
  // Literal rows stand in the project mapper's column order, counted from 0: title is 1, word_goal
  // 4, bgm_volume 11 and product_id 17. Each row breaks one of them; the last has only 17 values,
  // so index 17 does not exist.
  const Case cases[] = {
      {"SELECT 1, NULL, '', '', 0, '', NULL, '', '', '', NULL, 0.2, '', 0, 0, '', '', NULL", "column 1 (NULL)"},
      {"SELECT 1, 't', '', '', 'many', '', NULL, '', '', '', NULL, 0.2, '', 0, 0, '', '', NULL", "column 4 ('many')"},
      {"SELECT 1, 't', '', '', 0, '', NULL, '', '', '', NULL, 'loud', '', 0, 0, '', '', NULL", "column 11"},
      {"SELECT 1, 't', '', '', 0, '', NULL, '', '', '', NULL, 0.2, '', 0, 0, '', ''", "column index 17"},
  };
  for (const Case& c : cases) {
    auto mapped = mapped_json(c.sql, map_project_row);
    // Unlike a malformed JSON list, a wrong column type is not read as a default: the query fails,
    // and the message must point to the column.
    ASSERT_FALSE(mapped) << c.sql;
    EXPECT_EQ(mapped.error().kind, AppErrorKind::Database);
    EXPECT_NE(mapped.error().text.find(c.fragment), std::string::npos) << mapped.error().text;
  }
  // An integer stored where a real is read is accepted.
  auto volume =
      mapped_json("SELECT 1, 't', '', '', 0, '', NULL, '', '', '', NULL, 1, '', 0, 0, '', '', NULL", map_project_row);
  ASSERT_TRUE(volume);
  // The integer 1 in column 11 is written as 1.0, which shows that it was converted to a real.
  EXPECT_NE((*volume)[0].find(R"("bgm_volume":1.0)"), std::string::npos);
}

// Records written from their field tables keep null for an absent optional
// member, or leave it out where they did, and write unsigned numbers as such.
TEST(RecordJson, AbsentMembersKeepTheirForm) {
  // Members set one by one: g++ 12 warns of a designated initialiser that
  // leaves members to their defaults.
  mcp::McpTokenInfo scoped;
  // The base for the two copies below, so everything they share must be set before they are made.
  scoped.id = "t";
  scoped.name = "n";
  scoped.project_ids = std::vector<std::int64_t>{3};
  scoped.created_at = "t0";
  mcp::McpTokenInfo unreadable_scope = scoped;
  // An empty list and an absent one are different states: this one is written as [], while the
  // reset below gives null.
  unreadable_scope.project_ids = std::vector<std::int64_t>{};
  mcp::McpTokenInfo every_work = scoped;
  every_work.project_ids.reset();
  every_work.last_used_at = "t1";
  PackageImportResult plain;
  plain.project_id = 1;
  plain.title = "w";
  // warnings is left out while empty, so this copy differs from plain only by that one member at
  // the end.
  PackageImportResult warned = plain;
  warned.warnings = {"缺少媒体"};
  // Each record is converted to ordered_json as the array is built, which lets different types
  // share one loop. A probe's available has three forms: null when absent, and false or true when
  // known.
  const std::pair<nlohmann::ordered_json, const char*> cases[] = {
      {mcp::McpEndpointInfo{}, R"({"running":false,"url":null,"port":null})"},
      {mcp::McpEndpointInfo{true, "http://127.0.0.1:9/mcp-rpc", 9},
       R"({"running":true,"url":"http://127.0.0.1:9/mcp-rpc","port":9})"},
      {updater::SourceProbe{}, R"({"index":0,"available":null,"reason":null})"},
      {updater::SourceProbe{.index = 2, .available = false, .reason = "404"},
       R"({"index":2,"available":false,"reason":"404"})"},
      {scoped, R"({"id":"t","name":"n","read_only":false,"project_ids":[3],"created_at":"t0",)"
               R"("last_used_at":null,"revoked":false})"},
      {unreadable_scope, R"({"id":"t","name":"n","read_only":false,"project_ids":[],"created_at":"t0",)"
                         R"("last_used_at":null,"revoked":false})"},
      {every_work, R"({"id":"t","name":"n","read_only":false,"project_ids":null,"created_at":"t0",)"
                   R"("last_used_at":"t1","revoked":false})"},
      {plain, R"({"project_id":1,"title":"w","chapters":0,"characters":0,"worldbuilding":0,"timeline":0,)"
              R"("shots":0,"media":0})"},
      {warned, R"({"project_id":1,"title":"w","chapters":0,"characters":0,"worldbuilding":0,"timeline":0,)"
               R"("shots":0,"media":0,"warnings":["缺少媒体"]})"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(json.dump(), expected);
}

}  // namespace
}  // namespace quarnelle
