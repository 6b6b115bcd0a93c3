// A record written through its field table: the INSERT writes the fields it
// gives and leaves the rest to the columns' defaults, the UPDATE keeps a
// column whose optional is absent, lists are stored as compact JSON, every
// value binds by its column's name, and an input is tied to its stored
// record's columns.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/record_row.h"
#include "database/record_write.h"
#include "database/statement.h"
#include "shared/record_fields.h"
#include "support/temp_dir.h"

namespace quarnelle::database::testing_records {

// Only name is not optional, so every INSERT names it, while each of the four optionals is named
// only when it holds a value.
struct CardInput {
  std::string name = {};
  std::optional<std::string> note = {};
  std::optional<std::int64_t> rank = {};
  std::optional<bool> pinned = {};
  std::optional<std::vector<std::string>> tags = {};
};

// The row as read back. tags stays raw text so a test can compare the stored JSON exactly, and
// owner and deleted_at are not here, so no test sees them through this type.
struct Card {
  std::int64_t id = 0;
  std::string name;
  std::string note;
  std::int64_t rank = 0;
  bool pinned = false;
  std::string tags;
  std::string updated_at;
};

// A stored record with a column its input lacks.
struct CardWithColour {
  std::string name;
  std::string note;
  std::int64_t rank = 0;
  bool pinned = false;
  std::string tags;
  std::string colour;
};

}  // namespace quarnelle::database::testing_records

// Each string is both the column's name and the parameter's name without its colon, and the order
// here is the order of columns in the generated SQL.
QN_RECORD_FIELDS(quarnelle::database::testing_records::CardInput, field("name", &R::name), field("note", &R::note),
                 field("rank", &R::rank), field("pinned", &R::pinned), field("tags", &R::tags));
// The select list that card() uses is made from these stored fields, and the row is read back in
// the same order.
QN_RECORD_FIELDS(quarnelle::database::testing_records::Card, field("id", &R::id).stored(),
                 field("name", &R::name).stored(), field("note", &R::note).stored(), field("rank", &R::rank).stored(),
                 field("pinned", &R::pinned).stored(), field("tags", &R::tags).stored(),
                 field("updated_at", &R::updated_at).stored());
QN_RECORD_FIELDS(quarnelle::database::testing_records::CardWithColour, field("name", &R::name).stored(),
                 field("note", &R::note).stored(), field("rank", &R::rank).stored(),
                 field("pinned", &R::pinned).stored(), field("tags", &R::tags).stored(),
                 field("colour", &R::colour).stored());

namespace quarnelle::database {
namespace {

using namespace testing_records;
using quarnelle::testing::TempDir;

static_assert(writes_every_column<CardInput, Card>(), "id and updated_at are the database's own");
static_assert(!writes_every_column<CardInput, CardWithColour>(), "colour is a column the input lacks");
static_assert(writes_every_column<CardInput, CardWithColour>({"colour"}), "unless it is set apart");
// Here CardWithColour takes the place of the input, and setting colour apart does not make the
// check pass.
static_assert(!writes_every_column<CardWithColour, Card>({"colour"}), "colour is no column of Card");

// Every column but name has a default the INSERT may leave to it.
constexpr const char* kCardTable =
    "CREATE TABLE card (id INTEGER PRIMARY KEY, owner INTEGER, name TEXT NOT NULL, "
    "note TEXT NOT NULL DEFAULT 'none', rank INTEGER NOT NULL DEFAULT 5, pinned INTEGER NOT NULL DEFAULT 0, "
    "tags TEXT NOT NULL DEFAULT '[]', updated_at TEXT NOT NULL DEFAULT 'then', deleted_at TEXT);";

// Each test gets its own directory, database file and empty card table, so row counts and ids
// never carry over from another test.
class RecordWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.with_lock([](Connection& c) { return c.exec_batch(kCardTable); }));
  }

  // Stores one record and returns its id. The owner column has no field in CardInput, so it is
  // named to insert_sql and bound by hand, and both must agree on the name.
  std::int64_t insert(const CardInput& input) {
    return db
        .with_lock([&](Connection& c) -> Result<std::int64_t> {
          QN_TRY(auto statement, c.prepare(insert_sql("card", {"owner"}, input)));
          QN_CHECK(statement.bind_named("owner", std::int64_t{7}));
          QN_CHECK(bind_given_fields(statement, input));
          QN_CHECK(statement.run());
          // Read under the same lock as the INSERT. As id is an INTEGER PRIMARY KEY, SQLite's
          // rowid is the id itself.
          return c.last_insert_rowid();
        })
        .value();
  }
  // Reads back the row of a stored id. It does not filter on deleted_at, so a row marked deleted
  // can still be inspected.
  Card card(std::int64_t id) {
    return db
        .with_lock([&](Connection& c) -> Result<Card> {
          QN_TRY(auto select, c.prepare("SELECT " + std::string(record_columns<Card>()) + " FROM card WHERE id = ?1"));
          QN_CHECK(select.bind(1, id));
          QN_CHECK(select.step());
          return read_record_columns<Card>(select.row());
        })
        .value();
  }

  // dir must stay declared before db: db's initialiser opens a file inside it, and reverse
  // destruction ends the database before the directory.
  TempDir dir;
  Database db{Connection::open(dir / "t.db").value()};
};

TEST_F(RecordWriteTest, StatementsNameTheTableFieldsInOrder) {
  // note, pinned and tags are absent, so only name and rank follow the extra owner column.
  EXPECT_EQ(insert_sql("card", {"owner"}, CardInput{.name = "a", .rank = 2}),
            "INSERT INTO card (owner, name, rank) VALUES (:owner, :name, :rank)");
  // The empty tags vector counts as given, because the optional holds a value, so the column is
  // named.
  EXPECT_EQ(
      insert_sql("card", {},
                 CardInput{.name = "a", .note = "n", .rank = 1, .pinned = true, .tags = std::vector<std::string>{}}),
      "INSERT INTO card (name, note, rank, pinned, tags) VALUES (:name, :note, :rank, :pinned, :tags)");
  // The list depends on the type alone. A NULL bound to an optional's parameter makes COALESCE
  // fall back to the column's present value, while name is overwritten every time.
  EXPECT_EQ(update_set_list<CardInput>(),
            "name = :name, note = COALESCE(:note, note), rank = COALESCE(:rank, rank), "
            "pinned = COALESCE(:pinned, pinned), tags = COALESCE(:tags, tags)");
  EXPECT_EQ(update_set_list<CardInput>({"note", "pinned"}),
            "name = :name, rank = COALESCE(:rank, rank), tags = COALESCE(:tags, tags)");
  // given_fields tells inputs apart by which fields are given, not by what they hold: adding note
  // changes it, but a/x and b/y compare equal.
  EXPECT_NE(given_fields(CardInput{.name = "a"}), given_fields(CardInput{.name = "a", .note = "n"}));
  EXPECT_EQ(given_fields(CardInput{.name = "a", .note = "x"}), given_fields(CardInput{.name = "b", .note = "y"}));
}

TEST_F(RecordWriteTest, InsertLeavesAbsentFieldsToTheColumnDefaults) {
  const Card bare = card(insert(CardInput{.name = "bare"}));
  EXPECT_EQ(bare.name, "bare");
  EXPECT_EQ(bare.note, "none");
  EXPECT_EQ(bare.rank, 5);
  EXPECT_FALSE(bare.pinned);
  EXPECT_EQ(bare.tags, "[]");

  // An empty note and a zero rank are given values, so they are stored instead of the defaults
  // 'none' and 5.
  const Card full = card(insert(CardInput{
      .name = "full", .note = "", .rank = 0, .pinned = true, .tags = std::vector<std::string>{"甲", "b\"c"}}));
  EXPECT_EQ(full.note, "");
  EXPECT_EQ(full.rank, 0);
  EXPECT_TRUE(full.pinned);
  EXPECT_EQ(full.tags, R"(["甲","b\"c"])");
}

TEST_F(RecordWriteTest, UpdateKeepsAbsentOptionalsAndChangesLiveRowsOnly) {
  const std::int64_t id =
      insert(CardInput{.name = "a", .note = "kept", .rank = 3, .tags = std::vector<std::string>{"x"}});
  // The result tells whether a live row was changed. Finding none is false, not an error.
  auto update = [&](std::int64_t row, const CardInput& input) {
    return db.with_lock([&](Connection& c) { return update_live_record(c, "card", row, input); }).value();
  };
  // note and tags are absent here, so their columns must still hold "kept" and ["x"] afterwards.
  EXPECT_TRUE(update(id, CardInput{.name = "b", .rank = 9, .pinned = true}));
  const Card edited = card(id);
  EXPECT_EQ(edited.name, "b");
  EXPECT_EQ(edited.note, "kept");
  EXPECT_EQ(edited.rank, 9);
  EXPECT_TRUE(edited.pinned);
  EXPECT_EQ(edited.tags, R"(["x"])");
  // CardInput has no updated_at, so update_live_record has to move it off the inserted default
  // itself.
  EXPECT_NE(edited.updated_at, "then");

  // An empty list is written as [] rather than bound as NULL, so it does replace ["x"].
  EXPECT_TRUE(update(id, CardInput{.name = "b", .tags = std::vector<std::string>{}}));
  EXPECT_EQ(card(id).tags, "[]");
  EXPECT_FALSE(update(id + 1, CardInput{.name = "nobody"}));
  // Any non-null deleted_at takes the row out of reach: the next update returns false and the name
  // stays "b".
  ASSERT_TRUE(db.with_lock([&](Connection& c) { return c.execute("UPDATE card SET deleted_at = 'binned'"); }));
  EXPECT_FALSE(update(id, CardInput{.name = "c"}));
  EXPECT_EQ(card(id).name, "b");
}

// A statement whose parameters do not name the fields bound to it fails to
// bind, and nothing reaches the table: no value lands in another column.
TEST_F(RecordWriteTest, AFieldTheStatementDoesNotNameIsAnError) {
  struct Case {
    const char* what;
    std::string sql;
    std::string missing;
  };
  const CardInput input{.name = "a", .note = "n", .rank = 2};
  // Fields are bound in table order, so the first unmatched one is reported: with :notes, name
  // still binds and :note fails, whereas ?1 to ?3 have no names and already fail at :name.
  const std::vector<Case> cases = {
      {"a misspelt column", "INSERT INTO card (name, note, rank) VALUES (:name, :notes, :rank)", ":note"},
      {"numbered placeholders", "INSERT INTO card (name, note, rank) VALUES (?1, ?2, ?3)", ":name"},
      {"a field left out", "INSERT INTO card (name, rank) VALUES (:name, :rank)", ":note"},
      {"an update set apart from another list", "UPDATE card SET " + update_set_list<CardInput>({"note"}), ":note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status bound = db.with_lock([&](Connection& connection) -> Status {
      QN_TRY(auto statement, connection.prepare(c.sql));
      // The binder has to match the way the SQL was built. The UPDATE case left note out of its
      // SET list but does not tell the binder so.
      if (c.sql.starts_with("UPDATE")) {
        QN_CHECK(bind_update_fields(statement, input));
      } else {
        QN_CHECK(bind_given_fields(statement, input));
      }
      // Reached only when all fields were bound, as QN_CHECK returns the error first.
      return statement.run();
    });
    ASSERT_FALSE(bound);
    EXPECT_TRUE(bound.error().is(AppErrorKind::Database)) << bound.error().text;
    EXPECT_NE(bound.error().text.find(c.missing), std::string::npos) << bound.error().text;
  }
  // COUNT(*) yields one row even for an empty table, so there is a value to read after the step.
  const std::int64_t rows = db.with_lock([](Connection& connection) -> Result<std::int64_t> {
                                QN_TRY(auto count, connection.prepare("SELECT COUNT(*) FROM card"));
                                QN_CHECK(count.step());
                                return count.column_int64(0);
                              }).value();
  EXPECT_EQ(rows, 0);
}

TEST_F(RecordWriteTest, AListThatIsNotUtf8FailsAsJson) {
  // The byte 0xFF occurs in no valid UTF-8 text, so writing the list as JSON fails. The statement
  // does name :tags, which is why the error is of kind Json and not Database.
  auto failed = db.with_lock([&](Connection& c) -> Status {
    QN_TRY(auto statement, c.prepare("SELECT :name, :tags"));
    return bind_given_fields(statement, CardInput{.name = "a", .tags = std::vector<std::string>{"\xFF"}});
  });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(AppErrorKind::Json)) << failed.error().text;
}

}  // namespace
}  // namespace quarnelle::database
