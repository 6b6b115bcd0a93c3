// Split preview and import of a generated GBK novel of about 10 MB with 2,000
// chapters. Prints the time of each step and the peak memory it added to the
// process. Goals: preview under 0.5 s, memory under three times the file size.
//
//   bench_novel_split [work-folder]   (a temporary folder by default)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "core/state.h"
#include "database/open_database.h"
#include "services/novels/novel_import.h"
#include "shared/atomic_file.h"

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

template <class Step>
void measure(const char* name, std::uintmax_t file_size, Step step) {
  const long baseline = status_kib("VmRSS:");
  reset_peak();
  const auto start = std::chrono::steady_clock::now();
  step();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = status_kib("VmHWM:");
  const double added_mib = static_cast<double>(peak - baseline) / 1024.0;
  std::printf("%-8s %8.3f s   peak memory added %7.1f MiB (%.2f x file size)\n", name, seconds, added_mib,
              added_mib * 1024.0 * 1024.0 / static_cast<double>(file_size));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quarnelle-bench-novel";
  fs::remove_all(folder);
  fs::create_directories(folder / "data");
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

  auto connection = database::open_database(folder / "data");
  if (!connection) {
    std::fprintf(stderr, "database: %s\n", display_app_error(connection.error()).c_str());
    return 1;
  }
  AppState state(std::move(*connection), KeyCipher(KeyCipher::Key{}));
  measure("import", size, [&] {
    auto project = import_novel(state, "基准小说", std::nullopt, novel, "regex", std::nullopt);
    if (!project) {
      std::fprintf(stderr, "import failed: %s\n", display_app_error(project.error()).c_str());
      std::exit(1);
    }
  });
  fs::remove_all(folder);
  return 0;
}
