#pragma once
// Lists that answer the rows they can read. One stored value of the wrong
// type (a text in an integer column, written by another program or an old
// version) must not hide a whole library: the list leaves that row out and
// logs it, and the row's own loader by id still answers its error. Nothing is
// rewritten.
//
// Only for lists that a person reads to find a record; a job that works on
// every row (a film, an export) keeps the strict `collect_rows`, so that it
// never runs on part of its records without a word.
//
// Thread-safety: as the statement it reads (under the database lock).

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "database/statement.h"
#include "shared/app_error.h"

namespace quarnelle::database {

// Logs, as a warning (target "quarnelle_lib"), that the current row of
// `statement` (a row of `table`) was left out of its list: its id (the
// result column "id") and `error`, which names the column.
void log_unreadable_row(std::string_view table, const Statement& statement, const AppError& error);

// Logs, as a warning (target "quarnelle_lib"), that the current row of
// `statement` (a row of `table`, with its result column "id") is shown with
// the values of `fields` unknown, since they could not be read.
void log_unreadable_values(std::string_view table, const Statement& statement, const std::vector<std::string>& fields);

// The mapper of a job's strict read, answering a row it cannot read with a
// Database error that opens with `describe(statement)`, the row's place in a
// person's words ("作品《甲》的章节「第二章」"), then says that it holds a
// value that cannot be read and nothing was changed, then the column.
template <class Mapper, class Describe>
auto naming_unreadable_rows(Mapper mapper, Describe describe) {
  return [mapper = std::move(mapper),
          describe = std::move(describe)](const Row& row) -> std::invoke_result_t<Mapper, const Row&> {
    auto item = mapper(row);
    if (item) return item;
    return std::unexpected(AppError::database(
        describe(row.statement()) + "有读不出的数据（可能由别的程序或旧版本写入，数据未改动）: " + item.error().text));
  };
}

// Runs `statement` to its end and maps every row with `mapper`; a row the
// mapper cannot read is left out and logged. A failure of the query itself
// still fails the list.
template <class Mapper>
auto collect_readable_rows(Statement& statement, std::string_view table, Mapper&& mapper)
    -> Result<std::vector<typename std::invoke_result_t<Mapper, const Row&>::value_type>> {
  std::vector<typename std::invoke_result_t<Mapper, const Row&>::value_type> out;
  for (;;) {
    QN_TRY(bool has_row, statement.step());
    if (!has_row) return out;
    if (auto item = mapper(statement.row())) out.push_back(std::move(*item));
    else log_unreadable_row(table, statement, item.error());
  }
}

}  // namespace quarnelle::database
