// Reading a result row column after column: each type's rules for what
// SQLite stored (NULL included), failures that name the column and leave the
// reader where it was, and the end of the row.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/connection.h"
#include "database/json_columns.h"
#include "database/row_reader.h"
#include "database/statement.h"
#include "support/temp_dir.h"

namespace quarnelle::database {
namespace {

using quarnelle::testing::TempDir;

class RowReaderTest : public ::testing::Test {
 protected:
  // Declared before the connection, so it is built first and destroyed last: the connection to
  // t.db is gone before the directory object is.
  TempDir dir;
  Connection connection = Connection::open(dir / "t.db").value();

  // `select` prepared and stepped onto its first row.
  Statement first_row_of(const std::string& select) {
    // EXPECT is used here because gtest's ASSERT macros return without a value and so cannot
    // appear in a function that returns a Statement. value_or(false) makes a step that failed and
    // a step that found no row fail the same check.
    auto statement = connection.prepare(select);
    EXPECT_TRUE(statement) << select;
    EXPECT_TRUE(statement->step().value_or(false)) << select;
    // The statement sits inside the result object, so it has to be moved out explicitly; a plain
    // return of the dereferenced result would ask for a copy.
    return std::move(*statement);
  }
};

// These overloads turn every value into text, so one table can compare values and error messages
// alike. Text is quoted to keep an empty string ('') apart from an absent value (none).
std::string shown(std::int64_t value) { return fmt::format("{}", value); }
// One decimal is always printed, so a stored 3 read as double shows as 3.0 and cannot pass for an
// integer read.
std::string shown(double value) { return fmt::format("{:.1f}", value); }
std::string shown(bool value) { return value ? "true" : "false"; }
std::string shown(const std::string& value) { return "'" + value + "'"; }
std::string shown(const std::vector<std::uint8_t>& bytes) { return fmt::format("bytes {:02x}", fmt::join(bytes, " ")); }
// Must stay below the other overloads: for a plain std::int64_t, double or bool, the call inside
// finds only functions declared before this template.
template <class T>
std::string shown(const std::optional<T>& value) {
  return value ? shown(*value) : "none";
}

// The first column read as T: its value shown, or the error text.
template <class T>
std::string read_first(const Statement& statement) {
  // A new reader starts at column 0, so the same statement could be read again from its first
  // column.
  RowReader columns(statement);
  auto value = columns.next<T>();
  if (!value) return value.error().text;
  return shown(*value);
}

// The table pins how strict each type is. Integers are accepted as reals and as flags, where
// anything but 0 is true, but text is not parsed into numbers, nor are numbers or blobs turned
// into text. NULL is accepted by the optional types alone; for an optional, a value of the wrong
// type is still an error, not none.
TEST_F(RowReaderTest, EachTypeTakesWhatItsRuleAllowsAndNamesTheColumnOtherwise) {
  using Reader = std::function<std::string(const Statement&)>;
  // std::function gives the differently typed instances of read_first one common type, so they fit
  // in the same table column.
  const Reader integer = read_first<std::int64_t>;
  const Reader optional_integer = read_first<std::optional<std::int64_t>>;
  const Reader real = read_first<double>;
  const Reader optional_real = read_first<std::optional<double>>;
  const Reader text = read_first<std::string>;
  const Reader optional_text = read_first<std::optional<std::string>>;
  const Reader flag = read_first<bool>;
  const Reader bytes = read_first<std::vector<std::uint8_t>>;
  struct Case {
    const char* stored;  // an SQL expression
    const char* type;
    Reader read;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"7", "int64", integer, "7"},
      {"-9223372036854775808", "int64", integer, "-9223372036854775808"},
      {"7.5", "int64", integer, "column 0 (v): expected integer, found real"},
      {"'7'", "int64", integer, "column 0 (v): expected integer, found text"},
      {"NULL", "int64", integer, "column 0 (v): expected integer, found null"},
      {"7", "optional int64", optional_integer, "7"},
      {"NULL", "optional int64", optional_integer, "none"},
      {"''", "optional int64", optional_integer, "column 0 (v): expected integer, found text"},
      {"2.5", "double", real, "2.5"},
      {"3", "double", real, "3.0"},
      {"'2.5'", "double", real, "column 0 (v): expected real, found text"},
      {"NULL", "double", real, "column 0 (v): expected real, found null"},
      {"NULL", "optional double", optional_real, "none"},
      {"4", "optional double", optional_real, "4.0"},
      {"'中文'", "string", text, "'中文'"},
      {"''", "string", text, "''"},
      {"5", "string", text, "column 0 (v): expected text, found integer"},
      {"x'6869'", "string", text, "column 0 (v): expected text, found blob"},
      {"NULL", "string", text, "column 0 (v): expected text, found null"},
      {"''", "optional string", optional_text, "''"},
      {"NULL", "optional string", optional_text, "none"},
      {"0", "bool", flag, "false"},
      {"1", "bool", flag, "true"},
      {"-3", "bool", flag, "true"},
      {"'1'", "bool", flag, "column 0 (v): expected integer, found text"},
      {"NULL", "bool", flag, "column 0 (v): expected integer, found null"},
      {"x'00ff'", "bytes", bytes, "bytes 00 ff"},
      {"'ab'", "bytes", bytes, "column 0 (v): expected blob, found text"},
      {"NULL", "bytes", bytes, "column 0 (v): expected blob, found null"},
  };
  for (const Case& c : cases) {
    // The alias v is the name the expected errors quote. The row "'7'" as int64 becomes SELECT '7'
    // AS v and must give "column 0 (v): expected integer, found text".
    Statement statement = first_row_of(fmt::format("SELECT {} AS v", c.stored));
    EXPECT_EQ(c.read(statement), c.want) << c.stored << " as " << c.type;
  }
}

TEST_F(RowReaderTest, ReadsInOrderAndStopsAtTheFirstFailureWithoutMovingOn) {
  Statement statement = first_row_of("SELECT 1 AS id, 'a' AS name, NULL AS note, 'late' AS stamp, 2.5 AS weight");
  RowReader columns(statement);
  std::int64_t id = 0;
  std::string name;
  // Starts with a value, so finding nullopt later proves that the NULL in column 2 was written to
  // the field and not passed over.
  std::optional<std::string> note = "unset";
  std::int64_t stamp = -1;
  double weight = 0;
  // Columns 0 to 2 fill id, name and note; column 3 holds text while stamp wants an integer, so
  // the read ends there and weight keeps its 0.
  auto status = columns.read(id, name, note, stamp, weight);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, AppErrorKind::Database);
  EXPECT_EQ(status.error().text, "column 3 (stamp): expected integer, found text");
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "a");
  EXPECT_EQ(note, std::nullopt);
  EXPECT_EQ(stamp, -1) << "the failing field is left as it was";
  EXPECT_EQ(weight, 0) << "nothing after the failure is read";
  EXPECT_EQ(columns.position(), 3);

  // The same column read with the type it holds; then the rest.
  EXPECT_EQ(columns.next<std::string>().value(), "late");
  // Reading 'late' moved the reader to column 4, so this picks up weight where the failed call
  // stopped.
  EXPECT_TRUE(columns.read(weight));
  EXPECT_EQ(weight, 2.5);
  EXPECT_EQ(columns.remaining(), 0);
  // An optional absorbs a NULL that is stored, not a column that does not exist. All five columns
  // are used up, so the next index is 5.
  auto past_end = columns.next<std::optional<std::string>>();
  ASSERT_FALSE(past_end) << "even an optional read fails past the last column";
  EXPECT_EQ(past_end.error().text, "column index 5 out of range (5 columns)");
}

TEST_F(RowReaderTest, ConvertersSkipsAndSingleColumnQueries) {
  // Column 1 is a list with a number in it, column 2 a list of text only, and column 3 a plain
  // integer.
  Statement statement = first_row_of(R"(SELECT 'skipped', '["x", 1]', '["y"]', 9)");
  RowReader columns(statement);
  columns.skip();
  // The column is first read as text and then handed to the converter. One element that is not
  // text makes the whole list come back empty, neither an error nor just "x", and the reader still
  // moves on.
  EXPECT_EQ(columns.next<std::string>(parse_lenient_text_list).value(), std::vector<std::string>{});
  EXPECT_EQ(columns.next<std::string>(parse_lenient_text_list).value(), std::vector<std::string>{"y"});
  auto not_text = columns.next<std::string>(parse_lenient_text_list);
  ASSERT_FALSE(not_text) << "the converter is not run on a column of the wrong type";
  // Column 3 holds the integer 9, so the text read fails before conversion and the position stays
  // put.
  EXPECT_EQ(columns.position(), 3);

  auto rows = connection.prepare("SELECT value FROM json_each('[3, 1, 2]') ORDER BY value");
  ASSERT_TRUE(rows);
  // single_column serves as the row mapper here, so each one-column row becomes one element, in
  // query order.
  EXPECT_EQ(collect_rows(*rows, single_column<std::int64_t>).value(), (std::vector<std::int64_t>{1, 2, 3}));
  // A valid query that yields no rows: first_row must report that as a success holding nullopt,
  // not as an error.
  auto none = connection.prepare("SELECT 1 WHERE 0");
  ASSERT_TRUE(none);
  EXPECT_EQ(first_row(*none, single_column<std::int64_t>).value(), std::nullopt);
}

}  // namespace
}  // namespace quarnelle::database
