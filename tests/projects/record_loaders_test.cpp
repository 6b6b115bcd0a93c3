// The record loaders every reader of a work's records goes through, each run
// under the lock its caller takes: live rows only (the parent is not looked
// at), their fixed order with ties by id, an empty list for a parent without
// rows, and the lenient JSON columns.

#include <functional>

#include <fmt/format.h>

#include "services/chapters/chapter_queries.h"
#include "services/products/product_queries.h"
#include "services/projects/project_queries.h"
#include "services/story_bible/story_bible_queries.h"
#include "services/storyboard/shot_queries.h"
#include "shared/unicode.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

// Fills the tables by SQL, mostly under parent ids that have no row of their own, and passes each
// loader with an id to the database's with_lock. A list loader gives a list or an error; a
// single-row loader gives an error, none or a row, so a missing row is not a failure. Lists are
// reduced to their ids, which lets one table of cases cover loaders of different record types. The
// last test needs no database and checks the trimming of text alone.
class RecordLoaders : public WorkTest {};

// Ids in the loader's order.
template <class Record>
std::vector<std::int64_t> ids_of(const Result<std::vector<Record>>& records) {
  std::vector<std::int64_t> ids;
  // ASSERT_TRUE would not compile in a function that returns a value. A failed load is therefore
  // reported here and goes on as an empty list, which keeps it from passing as a parent without
  // rows.
  EXPECT_TRUE(records) << (records ? "" : records.error().text);
  if (records) {
    for (const Record& r : *records) ids.push_back(r.id);
  }
  return ids;
}

// In the tables with positions the deleted row sits at position 0, so it would come first if it
// slipped through. Shots have chapter_id as their parent here, while their project_id stays 1. The
// tables ordered by id get id 3 before id 1, so insert order differs from the expected order.
TEST_F(RecordLoaders, ListLoadersGiveLiveRowsInTheirOrder) {
  // Every table gets, under parent 7: a row at position 2, two rows tied at
  // position 1 (ids 2 and 3 in insert order) and a soft-deleted row; and one
  // row under parent 8. Tables without a position are ordered by id alone.
  exec(
      "INSERT INTO chapter (id, project_id, title, order_index) VALUES (1, 7, 'a', 2), (2, 7, 'b', 1), "
      "(3, 7, 'c', 1), (4, 8, 'd', 0);"
      "INSERT INTO chapter (id, project_id, title, order_index, deleted_at) VALUES (5, 7, 'e', 0, 'x');"
      "INSERT INTO timeline (id, project_id, event, order_index) VALUES (1, 7, 'a', 2), (2, 7, 'b', 1), "
      "(3, 7, 'c', 1), (4, 8, 'd', 0);"
      "INSERT INTO timeline (id, project_id, event, order_index, deleted_at) VALUES (5, 7, 'e', 0, 'x');"
      "INSERT INTO storyboard_shot (id, project_id, chapter_id, order_index) VALUES (1, 1, 7, 2), (2, 1, 7, 1), "
      "(3, 1, 7, 1), (4, 1, 8, 0);"
      "INSERT INTO storyboard_shot (id, project_id, chapter_id, order_index, deleted_at) VALUES (5, 1, 7, 0, 'x');"
      "INSERT INTO product_point (id, product_id, text, order_index) VALUES (1, 7, 'a', 2), (2, 7, 'b', 1), "
      "(3, 7, 'c', 1), (4, 8, 'd', 0);"
      "INSERT INTO product_point (id, product_id, text, order_index, deleted_at) VALUES (5, 7, 'e', 0, 'x');"
      "INSERT INTO character (id, project_id, name) VALUES (3, 7, 'a'), (1, 7, 'b'), (2, 8, 'c');"
      "INSERT INTO character (id, project_id, name, deleted_at) VALUES (4, 7, 'd', 'x');"
      "INSERT INTO worldbuilding (id, project_id, term) VALUES (3, 7, 'a'), (1, 7, 'b'), (2, 8, 'c');"
      "INSERT INTO worldbuilding (id, project_id, term, deleted_at) VALUES (4, 7, 'd', 'x');"
      "INSERT INTO shot_image (id, shot_id, path) VALUES (3, 7, 'a'), (1, 7, 'b'), (2, 8, 'c');"
      "INSERT INTO shot_image (id, shot_id, path, deleted_at) VALUES (4, 7, 'd', 'x');");

  AppState& s = app.state();
  using Ids = std::vector<std::int64_t>;
  // The loaders return different record types; std::function over ids_of gives them one signature.
  struct Case {
    std::string loader;
    std::function<Ids(std::int64_t)> load;
    Ids under_seven;
  };
  // Ids 2 and 3 share position 1 and the lower id goes first; id 1 follows at position 2.
  const Ids by_position = {2, 3, 1};
  const Ids by_id = {1, 3};
  const std::vector<Case> cases = {
      {"chapters", [&](std::int64_t id) { return ids_of(s.db.with_lock(load_project_chapters, id)); }, by_position},
      {"timeline", [&](std::int64_t id) { return ids_of(s.db.with_lock(load_project_timeline, id)); }, by_position},
      {"shots", [&](std::int64_t id) { return ids_of(s.db.with_lock(load_chapter_shots, id)); }, by_position},
      {"product points", [&](std::int64_t id) { return ids_of(s.db.with_lock(load_product_points, id)); },
       by_position},
      {"characters", [&](std::int64_t id) { return ids_of(s.db.with_lock(load_project_characters, id)); }, by_id},
      {"worldbuilding", [&](std::int64_t id) { return ids_of(s.db.with_lock(load_project_worldbuilding, id)); },
       by_id},
      {"shot images", [&](std::int64_t id) { return ids_of(s.db.with_lock(load_shot_images, id)); }, by_id},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.load(7), c.under_seven) << c.loader;
    // Parent 8 has one live row in each table, so a loader that ignored the parent would return
    // too many. Parent 9 has none and must give an empty list without an error.
    EXPECT_EQ(c.load(8).size(), 1u) << c.loader;
    EXPECT_TRUE(c.load(9).empty()) << c.loader;
  }
}

TEST_F(RecordLoaders, SingleRowLoadersAnswerNoneForBinnedRows) {
  // The work and the chapter are made by commands because they are later binned by commands. The
  // other records are seeded by SQL with deleted_at already set; its value 'x' is no date, so
  // being non-null is what marks a row as deleted.
  std::int64_t work = new_work("书");
  std::int64_t chapter = ok("create_chapter", {{"input", {{"project_id", work}, {"title", "一"}}}}).get<std::int64_t>();
  exec("INSERT INTO product (id, name) VALUES (1, '在售');"
       "INSERT INTO product (id, name, deleted_at) VALUES (2, '下架', 'x');"
       "INSERT INTO storyboard_shot (id, project_id, chapter_id) VALUES (1, 1, 7);"
       "INSERT INTO storyboard_shot (id, project_id, chapter_id, deleted_at) VALUES (2, 1, 7, 'x');"
       "INSERT INTO shot_image (id, shot_id, path) VALUES (1, 1, 'a');"
       "INSERT INTO shot_image (id, shot_id, path, deleted_at) VALUES (2, 1, 'b', 'x');");
  AppState& s = app.state();
  // value() unwraps the result of the query, has_value() then tells whether a row was found.
  EXPECT_TRUE(s.db.with_lock(load_project_row, work).value().has_value());
  EXPECT_TRUE(s.db.with_lock(load_product_row, 1).value().has_value());
  EXPECT_FALSE(s.db.with_lock(load_product_row, 2).value().has_value());
  EXPECT_TRUE(s.db.with_lock(load_chapter_row, chapter).value().has_value());
  EXPECT_TRUE(s.db.with_lock(load_storyboard_shot, 1).value().has_value());
  EXPECT_FALSE(s.db.with_lock(load_storyboard_shot, 2).value().has_value());
  EXPECT_TRUE(s.db.with_lock(load_shot_image, 1).value().has_value());
  EXPECT_FALSE(s.db.with_lock(load_shot_image, 2).value().has_value());
  // The chapter is binned while its work is still live, so the missing row comes from the
  // chapter's own deletion and not from that of the work.
  ok("delete_chapter", {{"id", chapter}});
  EXPECT_FALSE(s.db.with_lock(load_chapter_row, chapter).value().has_value());
  ok("delete_project", {{"id", work}});
  EXPECT_FALSE(s.db.with_lock(load_project_row, work).value().has_value());
  // An id that was never used gives the same none as a binned one.
  EXPECT_FALSE(s.db.with_lock(load_project_row, 999).value().has_value());
}

TEST_F(RecordLoaders, BadJsonColumnsReadAsEmptyAndWrongTypesFailTheList) {
  // The traits are broken in three ways: text that does not parse, a list with one element that is
  // no string, and an object instead of a list. In the second case the valid "x" is dropped along
  // with the 1. The first shot's list lacks its closing bracket.
  exec("INSERT INTO character (project_id, name, traits) VALUES (7, 'a', 'not json'), (7, 'b', '[\"x\", 1]'), "
       "(7, 'c', '{\"a\": 1}');"
       "INSERT INTO storyboard_shot (project_id, chapter_id, characters) VALUES (1, 7, '[\"甲\"'), "
       "(1, 7, '[\"乙\"]');");
  AppState& s = app.state();
  auto cards = s.db.with_lock(load_project_characters, 7);
  ASSERT_TRUE(cards) << cards.error().text;
  ASSERT_EQ(cards->size(), 3u);
  for (const Character& card : *cards) EXPECT_TRUE(card.traits.empty()) << card.name;
  auto shots = s.db.with_lock(load_chapter_shots, 7);
  ASSERT_TRUE(shots) << shots.error().text;
  ASSERT_EQ(shots->size(), 2u);
  // Both shots were inserted without a position, so they tie and come in id order: the broken one
  // first. Its bad column empties that one field and leaves the next shot's list intact.
  EXPECT_TRUE((*shots)[0].characters.empty());
  EXPECT_EQ((*shots)[1].characters, std::vector<std::string>{"乙"});

  // A NULL where a text belongs fails the whole list, not just the row.
  exec("DROP TABLE worldbuilding;"
       "CREATE TABLE worldbuilding (id INTEGER PRIMARY KEY, project_id INTEGER, category TEXT, term TEXT, "
       "description TEXT, created_at TEXT DEFAULT '', updated_at TEXT DEFAULT '', deleted_at TEXT);"
       "INSERT INTO worldbuilding (project_id, category, term, description) VALUES (7, '设定', 'a', ''), "
       "(7, NULL, 'b', '');");
  // The rebuilt table lets category be NULL, which the second row uses. The first row is well
  // formed, yet the result is an error and not a shorter list.
  auto terms = s.db.with_lock(load_project_worldbuilding, 7);
  ASSERT_FALSE(terms);
  EXPECT_EQ(terms.error().kind, AppErrorKind::Database);
}

TEST(NonEmptyTrimmed, WhiteSpaceOnlyIsNone) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // The ideographic space U+3000 counts as white space like a blank, tab or line break. Trimming
  // stops at the first other character on each side, so the blank inside "内 文" stays.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {" \t\u3000\n", std::nullopt},
      {"\u3000 内 文 \t", "内 文"},
      {"a", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(non_empty_trimmed(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace quarnelle::testing
