// Split preview and import of a generated GBK novel of about 10 MB with 2,000
// chapters. Prints the time of each step and the peak memory it added to the
// process, and beside the import its peer measured in the same run, in turns
// over a few rounds: the same rows written through the bare SQLite C API in
// one transaction. The ratio is that of the medians. Goals:
// preview under 0.5 s, memory under three times the file size, the import at
// most 0.40 s where the peer takes about 0.37 s.
//
//   bench_novel_split [work-folder [rounds]]   (a temporary folder and 5 rounds by default)

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>
#include <sqlite3.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "core/state.h"
#include "database/open_database.h"
#include "services/novels/novel_import.h"
#include "services/novels/novel_split.h"
#include "services/novels/novel_writer.h"
#include "shared/atomic_file.h"
#include "shared/text_decoding.h"
#include "shared/unicode.h"

namespace {

using namespace quarnelle;
namespace fs = std::filesystem;

constexpr int kChapters = 2000;
constexpr std::size_t kTargetBytes = 10u << 20;

// Common characters, all in GBK.
constexpr std::u16string_view kPool =
    u"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈"
    u"剑号巨阙珠称夜光果珍李柰菜重芥姜海咸河淡鳞潜羽翔龙师火帝鸟官人皇始制文字乃服衣裳推位让国有虞陶唐"
    u"少年山门长老弟子修炼灵气丹药师兄师妹江湖客栈风雪夜归人";

std::u16string generate_novel() {
  std::mt19937 random(20240102);
  std::uniform_int_distribution<std::size_t> pick(0, kPool.size() - 1);
  std::u16string text = u"序\n这是一部为测试生成的长篇小说。\n\n";
  const std::size_t characters_per_chapter = kTargetBytes / 2 / kChapters;
  for (int chapter = 1; chapter <= kChapters; ++chapter) {
    text += u"第";
    for (const char digit : std::to_string(chapter)) text += static_cast<char16_t>(digit);
    text += u"章 风起\r\n";
    std::size_t written = 0;
    while (written < characters_per_chapter) {
      text += u"\u3000\u3000";
      for (int i = 0; i < 48; ++i) text += kPool[pick(random)];
      text += u"，";
      for (int i = 0; i < 20; ++i) text += kPool[pick(random)];
      text += u"。\r\n";
      written += 74;
    }
    text += u"\r\n";
  }
  return text;
}

std::string encode_gbk(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("GBK", &status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "GBK converter: %s\n", u_errorName(status));
    std::exit(1);
  }
  std::string out(text.size() * 2 + 16, '\0');
  const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                         reinterpret_cast<const UChar*>(text.data()),
                                         static_cast<int32_t>(text.size()), &status);
  ucnv_close(converter);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "GBK encoding: %s\n", u_errorName(status));
    std::exit(1);
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::char_traits<char>::length(field), nullptr, 10);
  }
  return -1;
}

// Resets the peak resident size so that the next step's peak can be read.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Timing {
  double wall = 0;
  double cpu = 0;  // of the calling thread only: steadier than the wall time on a busy machine
};

template <class Step>
Timing measure(const char* name, std::uintmax_t file_size, Step step) {
  const long baseline = status_kib("VmRSS:");
  reset_peak();
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_seconds();
  step();
  const Timing timing{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                      thread_cpu_seconds() - cpu_start};
  const long peak = status_kib("VmHWM:");
  const double added_mib = static_cast<double>(peak - baseline) / 1024.0;
  std::printf("%-8s %8.3f s (cpu %6.3f s)   peak memory added %7.1f MiB (%.2f x file size)\n", name, timing.wall,
              timing.cpu, added_mib, added_mib * 1024.0 * 1024.0 / static_cast<double>(file_size));
  return timing;
}

void check(sqlite3* db, int rc, const char* step) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return;
  std::fprintf(stderr, "peer %s: %s\n", step, sqlite3_errmsg(db));
  std::exit(1);
}

void bare_inserts(sqlite3* db, const std::vector<NovelPiece>& pieces, const std::vector<std::int64_t>& word_counts) {
  check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
  check(db,
        sqlite3_exec(db, "INSERT INTO project (title, status) VALUES ('基准小说', '连载中')", nullptr, nullptr, nullptr),
        "work");
  const std::int64_t project_id = sqlite3_last_insert_rowid(db);
  sqlite3_stmt* insert = nullptr;
  check(db,
        sqlite3_prepare_v2(db,
                           "INSERT INTO chapter (project_id, volume, title, content, word_count, order_index, outline) "
                           "VALUES (?1, '', ?2, ?3, ?4, ?5, '')",
                           -1, &insert, nullptr),
        "prepare");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    sqlite3_bind_int64(insert, 1, project_id);
    sqlite3_bind_text(insert, 2, pieces[i].title.data(), static_cast<int>(pieces[i].title.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, pieces[i].text.data(), static_cast<int>(pieces[i].text.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 4, word_counts[i]);
    sqlite3_bind_int64(insert, 5, static_cast<std::int64_t>(i));
    check(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quarnelle-bench-novel";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::remove_all(folder);
  fs::create_directories(folder / "write");
  const fs::path novel = folder / "novel-gbk.txt";
  {
    std::u16string text = generate_novel();
    if (!write_file_atomically(novel, encode_gbk(text)).has_value()) {
      std::fprintf(stderr, "cannot write %s\n", novel.c_str());
      return 1;
    }
  }
  const std::uintmax_t size = fs::file_size(novel);
  std::printf("novel: %s, %.1f MiB GBK, %d chapters\n", novel.c_str(), static_cast<double>(size) / (1 << 20),
              kChapters);

  measure("preview", size, [&] {
    auto previews = preview_novel_split(novel, "regex", std::nullopt);
    if (!previews || previews->size() != kChapters + 1) {
      std::fprintf(stderr, "preview failed or found %zu chapters\n", previews ? previews->size() : 0);
      std::exit(1);
    }
  });

  // The import's steps one by one, to show where its time goes.
  std::string bytes;
  std::string text;
  std::vector<NovelPiece> pieces;
  std::vector<std::int64_t> word_counts;
  measure("  read", size, [&] { bytes = read_file_bytes(novel).value(); });
  measure("  decode", size, [&] { text = decode_text_any_encoding(bytes); });
  measure("  split", size, [&] { pieces = split_novel_chapters(text, "regex", std::nullopt).value(); });
  measure("  count", size, [&] {
    for (const NovelPiece& piece : pieces) word_counts.push_back(static_cast<std::int64_t>(count_words(piece.text)));
  });
  {
    auto own = database::open_database(folder / "write");
    if (!own) return 1;
    database::Database db(std::move(*own));
    ProjectInput work;
    work.title = "基准小说";
    work.status = "连载中";
    measure("  write", size, [&] {
      if (!write_new_novel(db, work, pieces)) std::exit(1);
    });
  }

  // The import and its peer, in turns (which goes first alternates), each
  // into a fresh database of the same schema: a commit's fsyncs vary much on
  // a busy machine, so the medians are compared. The peer writes the same
  // rows (the work and every chapter with its word count) through the bare
  // SQLite C API in one transaction, with nothing read, decoded or split.
  std::vector<double> imports;
  std::vector<double> peers;
  std::vector<double> import_cpu;  // of the writing thread
  std::vector<double> peer_cpu;
  for (int round = 0; round < rounds; ++round) {
    const fs::path import_folder = folder / fmt::format("import-{}", round);
    const fs::path peer_folder = folder / fmt::format("peer-{}", round);
    fs::create_directories(import_folder);
    fs::create_directories(peer_folder);
    // Both databases are created and closed first, so that both start
    // alike: migrated, checkpointed, with an empty write-ahead log.
    if (!database::open_database(import_folder) || !database::open_database(peer_folder)) {
      std::fprintf(stderr, "cannot create the databases\n");
      return 1;
    }
    auto connection = database::open_database(import_folder);
    if (!connection) return 1;
    AppState state(std::move(*connection), KeyCipher(KeyCipher::Key{}));
    sqlite3* db = nullptr;
    if (sqlite3_open((peer_folder / "app.db").c_str(), &db) != SQLITE_OK) return 1;
    const auto run_import = [&] {
      const Timing timing = measure("import", size, [&] {
        auto project = import_novel(state, "基准小说", std::nullopt, novel, "regex", std::nullopt);
        if (!project) {
          std::fprintf(stderr, "import failed: %s\n", display_app_error(project.error()).c_str());
          std::exit(1);
        }
      });
      imports.push_back(timing.wall);
      import_cpu.push_back(timing.cpu);
    };
    const auto run_peer = [&] {
      const Timing timing = measure("peer", size, [&] { bare_inserts(db, pieces, word_counts); });
      peers.push_back(timing.wall);
      peer_cpu.push_back(timing.cpu);
    };
    if (round % 2 == 0) {
      run_import();
      run_peer();
    } else {
      run_peer();
      run_import();
    }
    sqlite3_close(db);
  }
  const double import_median = median(imports);
  const double peer_median = median(peers);
  std::printf("medians of %d rounds: import %.3f s (cpu of the writing thread %.3f s), peer %.3f s (cpu %.3f s)\n",
              rounds, import_median, median(import_cpu), peer_median, median(peer_cpu));
  std::printf("import / peer: %.2f (goal: import at most 0.40 s where the peer takes about 0.37 s, i.e. <= 1.08)\n",
              import_median / peer_median);
  fs::remove_all(folder);
  return 0;
}
