// Figures for the works list and the word count:
//   - list_projects over 1,000 works with 100 chapters each, beside the same
//     statement through the bare SQLite C API on the same connection (every
//     column of every row read, nothing copied) in the same run: the service;
//     the command as the window calls it, answered with JSON text; the same
//     command answered with a JSON value (invoke_command, as tests and tools
//     call it); and the JSON answer alone, as text and as a value (records to
//     reply). Goals: the command at most 1.1x the bare statement, the JSON
//     answer well under a millisecond.
//   - count_words on a 5-million-character chapter, and saving that chapter.
// Prints milliseconds (medians of interleaved rounds); never part of the test
// run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <unistd.h>

#include <fmt/format.h>

#include "app/setup.h"
#include "commands/command_binding.h"
#include "commands/dispatch.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "services/chapters/chapters.h"
#include "services/projects/project_service.h"
#include "shared/unicode.h"
#include "support/bench_support.h"

namespace {

using namespace quarnelle;
using Stopwatch = std::chrono::steady_clock;

// Together with the next constant this gives 1,000 x 100 = 100,000 chapter rows behind the list.
constexpr int kWorks = 1000;
constexpr int kChaptersPerWork = 100;
// A floor in characters, not bytes: long_chapter_text adds whole lines until it is reached.
constexpr std::size_t kLongChapterChars = 5'000'000;
constexpr int kRounds = 5;
// Odd, so median returns the time of one actual round: index 15 / 2 = 7, the eighth smallest of
// 15.
constexpr int kListRounds = 15;

// Runs the callable kRounds times and keeps the quickest, which drops rounds slowed by other load.
// The huge starting value means the first round always replaces it.
template <class F>
double best_ms(F&& run) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Stopwatch::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());
  }
  return best;
}

// Fills the database inside one transaction, so 101,000 inserts share a single commit. Both
// statements are prepared once and reused for every row.
Status fill_works(AppState& state) {
  return state.db.with_lock([](database::Connection& c) -> Status {
    QN_TRY(auto tx, database::Transaction::begin(c));
    QN_TRY(auto work, c.prepare("INSERT INTO project (title, summary) VALUES (?1, ?2)"));
    QN_TRY(auto chapter, c.prepare("INSERT INTO chapter (project_id, title, content, word_count, order_index) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5)"));
    const std::string content = "第一段正文，约二十个字的章节内容。";
    // Each chapter has the same content, so its word count is worked out once and bound to every
    // row.
    const auto words = static_cast<std::int64_t>(count_words(content));
    for (int w = 0; w < kWorks; ++w) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
      // pass resets before it binds.
      QN_CHECK(work.reset());
      QN_CHECK(work.bind_all(fmt::format("作品 {}", w), "简介"));
      QN_CHECK(work.run());
      // Read before the chapter inserts, because each of them replaces the connection's last
      // rowid.
      const std::int64_t id = c.last_insert_rowid();
      for (int i = 0; i < kChaptersPerWork; ++i) {
        QN_CHECK(chapter.reset());
        // Titles count from 1 and order_index from 0: the first chapter is 第1章 at index 0.
        QN_CHECK(chapter.bind_all(id, fmt::format("第{}章", i + 1), content, words, std::int64_t{i}));
        QN_CHECK(chapter.run());
      }
    }
    return tx.commit();
  });
}

// Times a single run, so the caller can interleave the contenders round by round and take medians
// afterwards.
template <class F>
double elapsed_ms(F&& run) {
  const auto start = Stopwatch::now();
  run();
  return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's rounds in order. The list must not be empty;
// an even count would give the upper of the two middle values.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// The list statement through the bare C API on the program's connection:
// prepare, read every column of every row, finalize. Answers the rows.
std::size_t bare_list(AppState& app) {
  // Built from kProjectColumns, so the bare statement keeps reading the same columns when that
  // list changes. Formatting the text falls within the time measured for the bare road.
  const std::string sql =
      fmt::format("SELECT {} FROM project WHERE deleted_at IS NULL ORDER BY updated_at DESC", kProjectColumns);
  auto rows = app.db.with_lock([&](database::Connection& c) -> Result<std::size_t> {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(c.handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return 0;
    std::size_t count = 0;
    // Gathers something from each value read, so the reads feed the result and cannot be optimised
    // away as unused.
    std::size_t seen = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ++count;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        switch (sqlite3_column_type(statement, column)) {
          case SQLITE_INTEGER: seen += static_cast<std::size_t>(sqlite3_column_int64(statement, column) & 1); break;
          case SQLITE_FLOAT: seen += sqlite3_column_double(statement, column) > 0; break;
          case SQLITE_TEXT:
            // The text is fetched before its length, so the byte count is that of the UTF-8 form
            // just asked for.
            seen += sqlite3_column_text(statement, column) != nullptr;
            seen += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            break;
          default: break;
        }
      }
    }
    sqlite3_finalize(statement);
    // Zero rows is also the answer when nothing was gathered; main's total then falls short and
    // the run exits with 1.
    return seen > 0 ? count : 0;
  });
  return rows.value_or(0);
}


// Repeats one mixed Chinese and English line until the target is reached. A line is 35 characters
// (65 bytes in UTF-8), so 142,858 lines make 5,000,030 characters, slightly over the 5,000,000
// asked for.
std::string long_chapter_text() {
  const std::string line = "他抬头望向远方，风从山口吹来。 The wind was cold.\n";
  const std::size_t line_chars = count_scalar_values(line);
  std::string text;
  for (std::size_t chars = 0; chars < kLongChapterChars; chars += line_chars) text += line;
  return text;
}

}  // namespace

int main() {
  // The process id keeps the folders of benches running at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("quarnelle-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  int status = 0;
  {
    // The inner block ends the life of the program's state before its folder is removed below; app
    // refers into state and must not outlive it.
    auto state = setup_headless(dir / "data", nullptr);
    if (!state) {
      std::fprintf(stderr, "set-up failed: %s\n", display_app_error(state.error()).c_str());
      return 1;
    }
    AppState& app = **state;
    auto start = Stopwatch::now();
    if (auto filled = fill_works(app); !filled) {
      std::fprintf(stderr, "fill failed: %s\n", display_app_error(filled.error()).c_str());
      return 1;
    }
    // Line buffering shows each figure as soon as it is printed, even when the output goes to a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    fmt::print("fill {} works x {} chapters: {:.1f} ms\n", kWorks, kChaptersPerWork,
               std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());

    // Both totals are fed by the timed calls and checked after the loop, so a road that returns
    // too few works cannot pass as a fast one.
    std::size_t listed = 0;
    std::size_t text_bytes = 0;
    std::vector<double> bare_ms, service_ms, command_ms, value_command_ms, text_ms, value_ms, dump_ms;
    // Each round runs every road once, so a change in machine load touches all of them rather than
    // one.
    for (int round = 0; round < kListRounds; ++round) {
      bare_ms.push_back(elapsed_ms([&] { listed += bare_list(app); }));
      service_ms.push_back(elapsed_ms([&] { listed += list_projects(app, std::nullopt).value().size(); }));
      command_ms.push_back(
          elapsed_ms([&] { text_bytes += bench::call_as_window(app, "list_projects").json_text.size(); }));
      value_command_ms.push_back(elapsed_ms([&] {
        listed += invoke_command(app, "list_projects", nlohmann::ordered_json::object()).value.size();
      }));
      // Fetched outside the timers, so the two answer-only figures hold no database work.
      const std::vector<Project> projects = list_projects(app, std::nullopt).value();
      text_ms.push_back(elapsed_ms([&] { text_bytes += reply_with_result(projects, AnswerForm::text).json_text.size(); }));
      std::string text;
      // The inner timer records the dump while the outer one is still running. If the whole takes
      // 3 ms and the dump 1 ms, the subtraction below leaves 2 ms for building and freeing the
      // value.
      value_ms.push_back(elapsed_ms([&] {
        CommandReply reply = reply_with_result(projects, AnswerForm::value);
        listed += reply.value.size();
        dump_ms.push_back(elapsed_ms([&] { text = reply.value.dump(); }));
      }));
      value_ms.back() -= dump_ms.back();
    }
    const double bare = median(bare_ms);
    const double command = median(command_ms);
    const double value_command = median(value_command_ms);
    fmt::print("list_projects, {} works (medians of {} rounds):\n", kWorks, kListRounds);
    fmt::print("  the same statement, bare SQLite C API:     {:7.2f} ms\n", bare);
    fmt::print("  service (rows mapped to records):          {:7.2f} ms   {:.3f}x bare\n", median(service_ms),
               median(service_ms) / bare);
    fmt::print("  command with its JSON answer (as text):    {:7.2f} ms   {:.3f}x bare (goal <= 1.1x)\n", command,
               command / bare);
    fmt::print("  command with its answer as a JSON value:   {:7.2f} ms   {:.3f}x bare\n", value_command,
               value_command / bare);
    // The share of the statement's time shows the answer's cost apart from
    // how loaded the machine is.
    fmt::print("  JSON answer alone, as text:                {:7.3f} ms   ({:.1f}% of the bare statement; goal well "
               "under 1 ms)\n",
               median(text_ms), 100 * median(text_ms) / bare);
    fmt::print("  JSON answer alone, as a value:             {:7.3f} ms   (+ {:.3f} ms to write it as text)\n",
               median(value_ms), median(dump_ms));
    // Four roads add their row counts in each round: bare, service, command as a value and answer
    // as a value, so 1,000 x 15 x 4 = 60,000. The two text roads only have to give some bytes. A
    // missed speed goal does not change the exit status.
    if (listed != static_cast<std::size_t>(kWorks) * kListRounds * 4 || text_bytes == 0) status = 1;

    fmt::print("list_projects search \"作品 99\" (best of {}): {:.2f} ms\n", kRounds,
               best_ms([&] { (void)list_projects(app, std::string("作品 99")); }));

    const std::string text = long_chapter_text();
    std::size_t words = 0;
    fmt::print("count_words on {} characters ({} bytes, best of {}): {:.2f} ms\n", count_scalar_values(text),
               text.size(), kRounds, best_ms([&] { words = count_words(text); }));
    const std::int64_t chapter_id = insert_chapter(app,
                                                   ChapterInput{.project_id = 1,
                                                                .volume = std::nullopt,
                                                                .title = "长章",
                                                                .content = std::nullopt,
                                                                .outline = std::nullopt,
                                                                .order_index = std::nullopt},
                                                   0)
                                        .value();
    // Every round saves the same text to the same chapter, so the quickest may be one that finds
    // that text already stored.
    fmt::print("save_chapter_content of that chapter (best of {}): {:.2f} ms\n", kRounds,
               best_ms([&] { (void)save_chapter_content(app, chapter_id, text); }));
    fmt::print("words counted: {}\n", words);
  }
  std::filesystem::remove_all(dir);
  return status;
}
