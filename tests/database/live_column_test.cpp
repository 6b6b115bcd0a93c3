// The one-column update of a live row: it changes only the row with that id
// that is not soft-deleted, stamps its updated_at, and writes none as NULL.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "database/database.h"
#include "database/live_column.h"
#include "database/row_reader.h"
#include "support/temp_dir.h"

namespace quarnelle::database {
namespace {

using quarnelle::testing::TempDir;

// Names the table and the column that the update writes; the id and the value are given per call.
constexpr LiveColumn kNote{"card", "note"};

TEST(LiveColumn, ChangesOnlyTheLiveRowAndStampsIt) {
  TempDir dir;
  Database db(Connection::open(dir / "t.db").value());
  // Row 2 is soft-deleted because its deleted_at is not NULL. The word 'then' stands in updated_at
  // so that a new stamp is easy to tell from an untouched one.
  ASSERT_TRUE(db.with_lock([](Connection& c) {
    return c.exec_batch(
        "CREATE TABLE card (id INTEGER PRIMARY KEY, note TEXT, updated_at TEXT, deleted_at TEXT);"
        "INSERT INTO card VALUES (1, 'old', 'then', NULL), (2, 'old', 'then', 'binned'), (3, 'old', 'then', NULL);");
  }));
  struct Row {
    std::optional<std::string> note;
    std::string updated_at;
  };
  // Reads by id alone, without looking at deleted_at, so that the binned row can be inspected too.
  auto row = [&](std::int64_t id) {
    return db
        .with_lock([&](Connection& c) -> Result<Row> {
          QN_TRY(auto select, c.prepare("SELECT note, updated_at FROM card WHERE id = ?1"));
          QN_CHECK(select.bind(1, id));
          QN_CHECK(select.step());
          Row out;
          QN_CHECK(RowReader(select).read(out.note, out.updated_at));
          return out;
        })
        .value();
  };

  struct Case {
    const char* label;
    std::int64_t id;
    std::optional<std::string> value;
    bool changed;
  };
  const Case cases[] = {
      {"a live row", 1, "new", true},
      {"none writes NULL", 3, std::nullopt, true},
      {"a binned row", 2, "new", false},
      {"an unknown id", 9, "new", false},
  };
  for (const Case& c : cases) {
    // The result has two layers: the outer one says whether the statement ran, the inner one
    // whether a row changed. A binned or unknown id is a success that holds false, not an error.
    auto changed = update_live_column(db, kNote, c.id, c.value);
    ASSERT_TRUE(changed) << c.label;
    EXPECT_EQ(*changed, c.changed) << c.label;
  }
  EXPECT_EQ(row(1).note, "new");
  EXPECT_NE(row(1).updated_at, "then");
  EXPECT_EQ(row(3).note, std::nullopt);
  EXPECT_EQ(row(2).note, "old");
  // A refused update must leave the stamp alone as well as the note.
  EXPECT_EQ(row(2).updated_at, "then");
}

}  // namespace
}  // namespace quarnelle::database
