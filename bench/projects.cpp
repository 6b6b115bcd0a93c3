// Figures for the works list and the word count:
//   - list_projects over 1,000 works with 100 chapters each (service and
//     command, the latter including the JSON answer);
//   - count_words on a 5-million-character chapter, and saving that chapter.
// Prints milliseconds; never part of the test run.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

#include "app/setup.h"
#include "commands/dispatch.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "services/chapters/chapters.h"
#include "services/projects/project_service.h"
#include "shared/unicode.h"

namespace {

using namespace quarnelle;
using Stopwatch = std::chrono::steady_clock;

constexpr int kWorks = 1000;
constexpr int kChaptersPerWork = 100;
constexpr std::size_t kLongChapterChars = 5'000'000;
constexpr int kRounds = 5;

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

Status fill_works(AppState& state) {
  return state.db.with_lock([](database::Connection& c) -> Status {
    QN_TRY(auto tx, database::Transaction::begin(c));
    QN_TRY(auto work, c.prepare("INSERT INTO project (title, summary) VALUES (?1, ?2)"));
    QN_TRY(auto chapter, c.prepare("INSERT INTO chapter (project_id, title, content, word_count, order_index) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5)"));
    const std::string content = "第一段正文，约二十个字的章节内容。";
    const auto words = static_cast<std::int64_t>(count_words(content));
    for (int w = 0; w < kWorks; ++w) {
      QN_CHECK(work.reset());
      QN_CHECK(work.bind_all(fmt::format("作品 {}", w), "简介"));
      QN_CHECK(work.run());
      const std::int64_t id = c.last_insert_rowid();
      for (int i = 0; i < kChaptersPerWork; ++i) {
        QN_CHECK(chapter.reset());
        QN_CHECK(chapter.bind_all(id, fmt::format("第{}章", i + 1), content, words, std::int64_t{i}));
        QN_CHECK(chapter.run());
      }
    }
    return tx.commit();
  });
}

std::string long_chapter_text() {
  const std::string line = "他抬头望向远方，风从山口吹来。 The wind was cold.\n";
  const std::size_t line_chars = count_scalar_values(line);
  std::string text;
  for (std::size_t chars = 0; chars < kLongChapterChars; chars += line_chars) text += line;
  return text;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("quarnelle-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  int status = 0;
  {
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    fmt::print("fill {} works x {} chapters: {:.1f} ms\n", kWorks, kChaptersPerWork,
               std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());

    std::size_t listed = 0;
    fmt::print("list_projects service (best of {}): {:.2f} ms\n", kRounds,
               best_ms([&] { listed = list_projects(app, std::nullopt).value().size(); }));
    fmt::print("list_projects command with JSON (best of {}): {:.2f} ms\n", kRounds, best_ms([&] {
                 listed = invoke_command(app, "list_projects", nlohmann::ordered_json::object()).value.size();
               }));
    fmt::print("list_projects search \"作品 99\" (best of {}): {:.2f} ms\n", kRounds,
               best_ms([&] { (void)list_projects(app, std::string("作品 99")); }));
    if (listed != static_cast<std::size_t>(kWorks)) status = 1;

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
    fmt::print("save_chapter_content of that chapter (best of {}): {:.2f} ms\n", kRounds,
               best_ms([&] { (void)save_chapter_content(app, chapter_id, text); }));
    fmt::print("words counted: {}\n", words);
  }
  std::filesystem::remove_all(dir);
  return status;
}
