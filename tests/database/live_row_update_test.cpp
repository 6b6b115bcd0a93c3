// The edit of some columns of one live row: only the columns set are
// written, the stamp always, and only a live row (of the named work) changes.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "database/database.h"
#include "database/live_row_update.h"
#include "database/statement.h"
#include "support/temp_dir.h"

namespace quarnelle::database {
namespace {

using quarnelle::testing::TempDir;

// Each test gets its own file with three cards: 1 is live in work 7, 2 is binned in work 7, and 3
// is live in work 8.
class LiveRowUpdateTest : public ::testing::Test {
 protected:
  LiveRowUpdateTest() {
    EXPECT_TRUE(db.with_lock([](Connection& c) {
      return c.exec_batch(
          "CREATE TABLE card (id INTEGER PRIMARY KEY, project_id INTEGER, name TEXT, note TEXT, rank INTEGER, "
          "cover TEXT, updated_at TEXT, deleted_at TEXT);"
          "INSERT INTO card VALUES (1, 7, 'a', 'kept', 1, 'c.png', 'then', NULL), "
          "(2, 7, 'b', 'kept', 2, 'c.png', 'then', 'binned'), (3, 8, 'c', 'kept', 3, 'c.png', 'then', NULL);");
    }));
  }
  // name|note|rank|cover|stamped for one row.
  std::string row(std::int64_t id) {
    return db
        .with_lock([&](Connection& c) -> Result<std::string> {
          // In SQL, joining text with NULL gives NULL, so a cleared cover is spelled out to keep
          // the whole line from vanishing. The last part is 1 once updated_at differs from its
          // first value.
          QN_TRY(auto select, c.prepare("SELECT name || '|' || note || '|' || rank || '|' || COALESCE(cover, 'NULL') "
                                        "|| '|' || (updated_at <> 'then') FROM card WHERE id = ?1"));
          QN_CHECK(select.bind(1, id));
          QN_CHECK(select.step());
          return select.column_text(0);
        })
        .value();
  }

  // The directory is declared before the database, so it exists when the file is opened and is
  // removed after the connection has closed.
  TempDir dir;
  Database db{Connection::open(dir / "t.db").value()};
};

TEST_F(LiveRowUpdateTest, WritesTheGivenColumnsOfALiveRowOnly) {
  LiveRowUpdate rename("card");
  rename.set_given("name", std::optional<std::string>("renamed"));
  // An empty optional means that the column was not given, so note keeps its value.
  rename.set_given("note", std::optional<std::string>());
  rename.set_given("rank", std::optional<std::int64_t>(9));
  // A column that may be NULL takes two layers: an empty outer optional leaves cover alone, while
  // a filled outer one with an empty inner one, as in the clear edit below, writes NULL.
  rename.set_given("cover", std::optional<std::optional<std::string>>());
  EXPECT_EQ(rename.run(db, 1), true);
  EXPECT_EQ(row(1), "renamed|kept|9|c.png|1");
  // The same edit can be run again for other ids. A binned or unknown row reports false, which is
  // no error.
  EXPECT_EQ(rename.run(db, 2), false);
  EXPECT_EQ(row(2), "b|kept|2|c.png|0");
  EXPECT_EQ(rename.run(db, 99), false);

  LiveRowUpdate clear("card");
  clear.set_given("cover", std::optional<std::optional<std::string>>(std::optional<std::string>()));
  EXPECT_EQ(clear.run(db, 3), true);
  EXPECT_EQ(row(3), "c|kept|3|NULL|1");

  // Nothing given: the row is only stamped (and must still be live).
  LiveRowUpdate touch("card");
  EXPECT_EQ(touch.run(db, 1), true);
  EXPECT_EQ(row(1), "renamed|kept|9|c.png|1");
}

TEST_F(LiveRowUpdateTest, WithinAWorkOnlyThatWorksRowChanges) {
  LiveRowUpdate edit("card");
  edit.set("note", std::string("theirs"));
  // Row 3 is live but belongs to work 8, so this condition alone keeps the edit from it; row 1 in
  // work 7 passes.
  edit.within_project(7);
  EXPECT_EQ(edit.run(db, 3), false);
  EXPECT_EQ(row(3), "c|kept|3|c.png|0");
  EXPECT_EQ(edit.run(db, 1), true);
  EXPECT_EQ(row(1), "a|theirs|1|c.png|1");
}

}  // namespace
}  // namespace quarnelle::database
