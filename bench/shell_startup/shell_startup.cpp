// Start-up of the desktop program beside its peers, a bare GTK 3 + WebKitGTK
// 4.1 window loading a tiny page (bare_window.cpp), under one private Xvfb.
// The bare window runs twice: with WebKit's default settings (composited on
// the GPU, the WEB_BROWSER cache model) and with the program's web-view
// settings (painted on the CPU, the DOCUMENT_VIEWER cache model); the goal is
// against the latter, which does the same work. Each run starts each of the
// three twice on fresh temporary folders: a first start (the program creates
// and migrates its database and makes its key; WebKit, Mesa and fontconfig
// make their caches) and a later start on the same folders, as every start
// after the first. Per run and as medians it prints exec → window mapped,
// exec → the page's first contentful paint and, for the later starts, the
// idle memory of the process with all its children (web and network
// processes) once the page has settled; then each figure's ratio to both bare
// windows, the goal (≤ 1.05×) beside the same-settings one. For the program
// alone it also prints exec → page ready (the page has loaded its works list,
// so the set-up is done), against its goal of at most 10% above the 537 ms it
// took before the page became a Vue application.
// A fourth contestant is the same-settings bare window showing the program's
// own built page from its files with no back end: the program's idle memory
// against it (goal ≤ 1.05×) is what the back end costs beside its page, and
// that window against the empty one is what the page itself costs, printed
// beside the page's size, raw and compressed as the program embeds it.
// That window's stub bridge answers `list_projects` with three works, and the
// program's first start leaves the same three in its database: on the later
// starts both show them, and exec → first works card (the mark the works
// page sets in the frame that paints its first card) of the program against
// that window's is what the back end adds on the way to it.
// A fifth contestant, when BENCH_PAGE_BEFORE names a folder holding the page
// as it was built before the start-up work (build_page_before.sh makes it),
// is the same window showing that page: the program's first works card
// against it has the goal of at most 0.8. Against the program's own page the
// page's cuts (the dialogs loaded when first opened, one menu for the works
// list) speed up both sides alike, so only the older page can show them.
//
// Usage: bench_shell_startup [runs]  (default 5)
// Uses port 47620: it waits while another instance holds it.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "window_bench.h"

using namespace quarnelle::gui_test;
using namespace quarnelle::window_bench;

namespace {

constexpr double kGoalRatio = 1.05;
constexpr double kCardGoalRatio = 0.8;
constexpr auto kSettleTime = std::chrono::seconds(3);
// exec → works list ready before the page became a Vue application was
// 484–537 ms on this machine; the goal is no more than 10% above that.
constexpr double kReadyBeforeMs = 537;
constexpr double kReadyGoalMs = kReadyBeforeMs * 1.10;

// Kibibytes of one field ("VmRSS:", "Pss:") of a /proc file of `pid`.
long proc_field_kib(pid_t pid, const char* file, std::string_view field) {
  std::ifstream in(fmt::format("/proc/{}/{}", pid, file));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

struct Memory {
  double rss_mib = 0;  // resident set, summed over the processes
  double pss_mib = 0;  // proportional set: shared pages split between sharers
};

Memory tree_memory(pid_t root) {
  Memory memory;
  for (pid_t pid : process_tree(root)) {
    memory.rss_mib += proc_field_kib(pid, "status", "VmRSS:") / 1024.0;
    memory.pss_mib += proc_field_kib(pid, "smaps_rollup", "Pss:") / 1024.0;
  }
  return memory;
}

struct Sample {
  double mapped_ms = 0;
  double paint_ms = 0;
  // The program only: the page has loaded its works list; 0 for a bare window.
  double ready_ms = 0;
  // The first works card painted; 0 where the page shows no works.
  double card_ms = 0;
  Memory memory;
};

// The three works of the later starts: the program's first start makes them
// and the stub bridge of the window with the program's page answers them.
struct SeedWork {
  const char* title;
  const char* summary;
};
constexpr SeedWork kSeedWorks[] = {
    {"星海余烬", "一艘旧船载着最后的移民穿过星海。"},
    {"夜航船", "一条夜里的船，和船上讲了一夜的故事。"},
    {"归途", "远行与归来。"},
};

// The works as `list_projects` answers them on a fresh database.
std::string seed_works_json() {
  Json works = Json::array();
  int id = 0;
  for (const auto& work : kSeedWorks) {
    works.push_back({{"id", ++id},
                     {"title", work.title},
                     {"genre", ""},
                     {"summary", work.summary},
                     {"word_goal", 0},
                     {"status", "草稿"},
                     {"cover_path", nullptr},
                     {"art_style", ""},
                     {"style_prompt", ""},
                     {"style_sample", ""},
                     {"bgm_path", nullptr},
                     {"bgm_volume", 0.2},
                     {"content_type", "novel"},
                     {"word_count", 0},
                     {"chapter_count", 0},
                     {"created_at", "2025-01-01 08:00:00"},
                     {"updated_at", "2025-01-01 08:00:00"}});
  }
  return works.dump();
}

bool make_seed_works(AppProcess& app) {
  for (const auto& work : kSeedWorks) {
    const Json made = app.eval("return await window.__QUARNELLE_IPC__.invoke('create_project', " +
                               Json{{"input", {{"title", work.title}, {"summary", work.summary}}}}.dump() + ");");
    if (!made.is_number()) return false;
  }
  return true;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double epoch_ms(std::chrono::system_clock::time_point at) {
  return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// One start of the desktop program on the data of `folder`; nullopt when it
// did not come up as the first instance. A later start (`with_memory`) reads
// the first works card and the memory; a first start leaves the three works
// for the later ones.
std::optional<Sample> measure_program_once(const std::filesystem::path& folder, bool with_memory) {
  AppProcess app(folder);
  if (!wait_for_free_instance_port()) return std::nullopt;
  Sample sample;
  const auto exec_wall = std::chrono::system_clock::now();
  const auto exec = std::chrono::steady_clock::now();
  app.start();
  // Polled tightly: the figure is a time.
  while (!find_x_window("Quarnelle", app.pid()).value_or(XWindowInfo{}).viewable) {
    if (!app.running() || std::chrono::steady_clock::now() - exec > kLongWait) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  sample.mapped_ms = since(exec);
  // Another program on this machine took the port first: this start handed
  // over or waited for a token, and is no start to time.
  if (!holds_instance_port(app.pid())) return std::nullopt;
  if (!app.wait_page_ready()) return std::nullopt;
  sample.ready_ms = since(exec);
  const Json paint = app.eval(R"JS(
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const entry = performance.getEntriesByName('first-contentful-paint')[0];
    return performance.timeOrigin + (entry ? entry.startTime : performance.now());)JS");
  if (!paint.is_number()) return std::nullopt;
  sample.paint_ms = paint.get<double>() - epoch_ms(exec_wall);
  if (!with_memory) {
    const bool seeded = make_seed_works(app);
    app.kill_now();
    if (!seeded) return std::nullopt;
    return sample;
  }
  Json card;
  if (!wait_until([&] {
        card = app.eval(R"JS(
          const entry = performance.getEntriesByName('works-first-card')[0];
          return entry ? performance.timeOrigin + entry.startTime : null;)JS");
        return card.is_number();
      })) {
    return std::nullopt;
  }
  sample.card_ms = card.get<double>() - epoch_ms(exec_wall);
  std::this_thread::sleep_for(kSettleTime);
  sample.memory = tree_memory(app.pid());
  app.kill_now();
  return sample;
}

std::optional<Sample> measure_program(const std::filesystem::path& folder, bool with_memory) {
  // Other programs on this machine wait for the same port and take it the
  // moment it is free, so a start can lose that race many times in a row.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (auto sample = measure_program_once(folder, with_memory)) return sample;
    std::fprintf(stderr, "the program did not start as the first instance; starting again\n");
  }
  return std::nullopt;
}

// The time of a line "<what> <milliseconds since the epoch>" the bare window printed.
std::optional<double> reported(const std::string& log, const std::string& what) {
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(what + " ")) return std::stod(line.substr(what.size() + 1));
  }
  return std::nullopt;
}

// One start of the bare window `binary` with the folders of `folder`; nullopt
// when it did not come up. Memory is read only when `with_memory`. A window
// with `works` (JSON) shows them and reports its first works card.
// `page_folder`, where given, is the built page it shows instead of the
// program's.
std::optional<Sample> measure_bare_window(const char* binary, const std::filesystem::path& folder, bool with_memory,
                                          const std::string& works = "", const std::string& page_folder = "") {
  AppProcess bare(folder, binary);
  if (!works.empty()) bare.set_env("BARE_WORKS", works);
  if (!page_folder.empty()) bare.set_env("BARE_PAGE_FOLDER", page_folder);
  // The output file collects every start on these folders; this start's line
  // is the only one once the earlier output is gone.
  std::error_code ignored;
  std::filesystem::remove(folder / "app.log", ignored);
  Sample sample;
  const auto exec_wall = std::chrono::system_clock::now();
  const auto exec = std::chrono::steady_clock::now();
  bare.start();
  while (!find_x_window("bare", bare.pid()).value_or(XWindowInfo{}).viewable) {
    if (!bare.running() || std::chrono::steady_clock::now() - exec > kLongWait) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  sample.mapped_ms = since(exec);
  std::optional<double> painted;
  if (!wait_until([&] { return (painted = reported(bare.log(), "first-paint")).has_value(); })) return std::nullopt;
  sample.paint_ms = *painted - epoch_ms(exec_wall);
  if (!works.empty()) {
    std::optional<double> card;
    if (!wait_until([&] { return (card = reported(bare.log(), "first-card")).has_value(); })) return std::nullopt;
    sample.card_ms = *card - epoch_ms(exec_wall);
  }
  if (with_memory) {
    std::this_thread::sleep_for(kSettleTime);
    sample.memory = tree_memory(bare.pid());
  }
  bare.kill_now();
  return sample;
}

using Measure = std::function<std::optional<Sample>(const std::filesystem::path& folder, bool with_memory)>;

// A first start on fresh folders and a later start on the same folders,
// which then hold what the first start left (the program's data folder,
// caches of WebKit, Mesa and fontconfig); nullopt when either did not come up.
std::optional<std::pair<Sample, Sample>> first_and_later_start(const Measure& measure) {
  TempDir folder;
  auto first = measure(folder.path(), false);
  if (!first) return std::nullopt;
  auto later = measure(folder.path(), true);
  if (!later) return std::nullopt;
  return std::pair{*first, *later};
}

Sample medians(const std::vector<Sample>& samples) {
  std::vector<double> mapped, paint, ready, card, rss, pss;
  for (const auto& s : samples) {
    mapped.push_back(s.mapped_ms);
    paint.push_back(s.paint_ms);
    ready.push_back(s.ready_ms);
    card.push_back(s.card_ms);
    rss.push_back(s.memory.rss_mib);
    pss.push_back(s.memory.pss_mib);
  }
  return {median(mapped), median(paint), median(ready), median(card), {median(rss), median(pss)}};
}

void print_sample(const std::string& who, int run, const Sample& s, bool with_memory) {
  std::printf("run %d %-46s window mapped %5.0f ms, first paint %5.0f ms", run, who.c_str(), s.mapped_ms, s.paint_ms);
  if (s.ready_ms > 0) std::printf(", page ready %5.0f ms", s.ready_ms);
  if (s.card_ms > 0) std::printf(", first works card %5.0f ms", s.card_ms);
  if (with_memory) {
    std::printf(", idle memory %6.1f MiB resident (%6.1f MiB proportional)", s.memory.rss_mib, s.memory.pss_mib);
  }
  std::printf("\n");
}

double ratio(double program, double peer) { return peer > 0 ? program / peer : 0; }

// One figure: the program's, each bare window's and the ratios to both; the
// goal stands beside the same-settings window, which does the same work.
void print_ratio(const char* what, double program, double same, double defaults, const char* unit) {
  const double to_same = ratio(program, same);
  std::printf(
      "  %-33s program %7.1f %s  same-settings bare %7.1f %s  ratio %.3f  (goal <= %.2f: %s)\n"
      "  %-33s %*s default-settings bare %7.1f %s  ratio %.3f\n",
      what, program, unit, same, unit, to_same, kGoalRatio, verdict(to_same <= kGoalRatio), "",
      static_cast<int>(std::string_view(unit).size()) + 12, "", defaults, unit, ratio(program, defaults));
}

void print_ratios(const Sample& program, const Sample& same, const Sample& defaults, bool with_memory) {
  print_ratio("exec -> window mapped", program.mapped_ms, same.mapped_ms, defaults.mapped_ms, "ms ");
  print_ratio("exec -> first paint", program.paint_ms, same.paint_ms, defaults.paint_ms, "ms ");
  // The page may paint before the set-up is done; this is when its works
  // appear, which the set-up thread's time ends in.
  std::printf("  %-33s program %7.1f ms   (goal <= %.0f ms, 10%% above the %.0f ms before: %s)\n",
              "exec -> page ready (works list)", program.ready_ms, kReadyGoalMs, kReadyBeforeMs,
              verdict(program.ready_ms <= kReadyGoalMs));
  if (!with_memory) return;
  print_ratio("idle memory, all processes (RSS)", program.memory.rss_mib, same.memory.rss_mib, defaults.memory.rss_mib,
              "MiB");
  print_ratio("idle memory, all processes (PSS)", program.memory.pss_mib, same.memory.pss_mib, defaults.memory.pss_mib,
              "MiB");
}

struct PageSize {
  std::uintmax_t raw = 0;
  std::uintmax_t compressed = 0;
};

// The built page's files, raw and each compressed as the embedding does.
PageSize page_size(const std::filesystem::path& folder) {
  PageSize size;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uLongf packed = compressBound(bytes.size());
    std::string out(packed, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &packed, reinterpret_cast<const Bytef*>(bytes.data()),
                  bytes.size(), Z_BEST_COMPRESSION) == Z_OK) {
      size.compressed += packed;
    }
    size.raw += bytes.size();
  }
  return size;
}

void print_page_peer(const Sample& program, const Sample& with_page, const Sample& same) {
  auto goal = [](double r) { return verdict(r <= kGoalRatio); };
  std::printf("  against the same-settings bare window showing the program's own page from its files (no back end):\n");
  const double rss = ratio(program.memory.rss_mib, with_page.memory.rss_mib);
  const double pss = ratio(program.memory.pss_mib, with_page.memory.pss_mib);
  std::printf("  %-33s program %7.1f MiB  page-only bare %7.1f MiB  ratio %.3f  (goal <= %.2f: %s)\n",
              "idle memory, all processes (RSS)", program.memory.rss_mib, with_page.memory.rss_mib, rss, kGoalRatio,
              goal(rss));
  std::printf("  %-33s program %7.1f MiB  page-only bare %7.1f MiB  ratio %.3f  (goal <= %.2f: %s)\n",
              "idle memory, all processes (PSS)", program.memory.pss_mib, with_page.memory.pss_mib, pss, kGoalRatio,
              goal(pss));
  const PageSize size = page_size(PAGE_DIST_DIR);
  std::printf(
      "  %-33s page-only bare against the empty bare window: RSS %+.1f MiB (ratio %.3f), PSS %+.1f MiB "
      "(ratio %.3f); page %.1f KiB raw, %.1f KiB compressed\n",
      "the page's own cost", with_page.memory.rss_mib - same.memory.rss_mib,
      ratio(with_page.memory.rss_mib, same.memory.rss_mib), with_page.memory.pss_mib - same.memory.pss_mib,
      ratio(with_page.memory.pss_mib, same.memory.pss_mib), size.raw / 1024.0, size.compressed / 1024.0);
  std::printf("  %-33s program %7.1f ms   page-only bare %7.1f ms (first paint)\n", "exec -> first paint",
              program.paint_ms, with_page.paint_ms);
  std::printf("  %-33s program %7.1f ms   page-only bare %7.1f ms   ratio %.3f  (what the back end adds)\n",
              "exec -> first works card (3 works)", program.card_ms, with_page.card_ms,
              ratio(program.card_ms, with_page.card_ms));
}

void print_page_before(const Sample& program, const Sample& before) {
  std::printf("  against the same window showing the page as built before the start-up work:\n");
  const double card = ratio(program.card_ms, before.card_ms);
  std::printf("  %-33s program %7.1f ms   page before    %7.1f ms   ratio %.3f  (goal <= %.2f: %s)\n",
              "exec -> first works card (3 works)", program.card_ms, before.card_ms, card, kCardGoalRatio,
              verdict(card > 0 && card <= kCardGoalRatio));
}

struct Contestant {
  const char* name;
  Measure measure;
  std::vector<Sample> first, later;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = count_argument(argc, argv, 5);
  Xvfb::instance();
  auto bare = [](const char* binary, std::string works = "", std::string page_folder = "") {
    return [binary, works, page_folder](const std::filesystem::path& folder, bool with_memory) {
      return measure_bare_window(binary, folder, with_memory, works, page_folder);
    };
  };
  const char* page_before = std::getenv("BENCH_PAGE_BEFORE");
  const bool with_before = page_before && *page_before;
  if (with_before && !std::filesystem::exists(std::filesystem::path(page_before) / "index.html")) {
    std::fprintf(stderr, "BENCH_PAGE_BEFORE holds no built page (index.html): %s\n", page_before);
    return 1;
  }
  Contestant contestants[] = {
      {"program", measure_program, {}, {}},
      {"bare window, program's settings", bare(BARE_SAME_SETTINGS_BINARY), {}, {}},
      {"bare window, WebKit's defaults", bare(BARE_WINDOW_BINARY), {}, {}},
      {"bare window, program's page", bare(BARE_WITH_PAGE_BINARY, seed_works_json()), {}, {}},
      {"bare window, page before",
       bare(BARE_WITH_PAGE_BINARY, seed_works_json(), with_before ? page_before : ""),
       {},
       {}},
  };
  const int count = with_before ? 5 : 4;
  for (int run = 1; run <= runs; ++run) {
    // Rotating which goes first spreads drifts of a loaded machine evenly.
    for (int turn = 0; turn < count; ++turn) {
      Contestant& who = contestants[(run - 1 + turn) % count];
      auto starts = first_and_later_start(who.measure);
      if (!starts) {
        std::fprintf(stderr, "the %s did not start\n", who.name);
        return 1;
      }
      print_sample(fmt::format("{}, first start", who.name), run, starts->first, false);
      print_sample(fmt::format("{}, later start", who.name), run, starts->second, true);
      who.first.push_back(starts->first);
      who.later.push_back(starts->second);
    }
  }
  const auto& [program, same, defaults, with_page, before] = contestants;
  std::printf(
      "\nmedians of %d runs, the program beside a bare GTK 3 + WebKitGTK 4.1 window loading a tiny page,\n"
      "with the program's web-view settings (CPU painting, DOCUMENT_VIEWER cache) and with WebKit's defaults\n"
      "later start (the program's data folder and the caches exist):\n",
      runs);
  print_ratios(medians(program.later), medians(same.later), medians(defaults.later), true);
  print_page_peer(medians(program.later), medians(with_page.later), medians(same.later));
  if (with_before) {
    print_page_before(medians(program.later), medians(before.later));
  } else {
    std::printf(
        "  (exec -> first works card against the page before the start-up work, goal <= %.2f: set\n"
        "   BENCH_PAGE_BEFORE to the folder bench/shell_startup/build_page_before.sh builds)\n",
        kCardGoalRatio);
  }
  std::printf("first start (empty folders: the program creates and migrates its database and makes its key):\n");
  print_ratios(medians(program.first), medians(same.first), medians(defaults.first), false);
  return 0;
}
