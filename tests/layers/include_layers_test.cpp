// The layers run one way: shared → database, runtime → core → services →
// commands, rpc → app → desktop (shell, tray, window-bound set-up). A file may
// include its own layer and any lower one; the kits (brenlow, ferrowick) sit
// beside shared and include nothing of the program. Inside services the
// folders are ranked the same way (kServiceRanks). This test reads every
// include line of the tree, so a wrong-way include fails the suite instead of
// waiting for a reviewer.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string name;
  int rank;
  // Kits this layer may use besides the program's own lower layers.
  std::set<std::string> kits;
  // For services: the folder under src/services/ ("" for a file beside them).
  std::string service_folder = {};
};

// The service folders, lowest first. A folder may include its own files and
// those of lower-ranked folders; folders of one rank stay apart, except the
// pairs of kServicePairs. docs/architecture.md gives the reasons for the
// order. A new folder gets its row here.
const std::map<std::string, int> kServiceRanks = {
    // Rules, readers and records that know no other service.
    {"text_rules", 0},   // text normalisation, catalogue text rules
    {"import_text", 0},  // an import file's checks, delimited tables
    {"media_tasks", 0},  // media task records, progress, media files
    {"chapters", 0},     // chapter records, queries and edits
    {"providers", 0},    // provider records, keys, the image vendor
    {"ffmpeg", 0},
    {"export", 0},
    {"mcp", 0},
    {"system", 0},
    {"updater", 0},
    // Works and what hangs on a work alone.
    {"projects", 1},
    {"usage", 1},
    {"client_integration", 1},
    {"products", 2},
    {"story_bible", 2},
    // The storyboard and the media made for its shots.
    {"storyboard", 3},
    {"media", 4},
    {"compliance", 4},
    {"storyboard_import", 4},
    {"subtitle", 4},
    {"fact_check", 5},
    {"film", 5},
    // The AI jobs and what is assembled from everything below.
    {"ai", 6},
    {"content_type", 6},
    {"cover", 6},
    {"project_package", 6},
    {"film_variant", 7},
    {"materials", 7},
    {"novels", 7},
    {"tts", 7},
    {"jianying", 8},
};

// Folders of one rank that include each other.
const std::set<std::pair<std::string, std::string>> kServicePairs = {
    {"ai", "content_type"},  // the AI jobs and their per-content-type prompts
};

// The layer a file or an include path belongs to, from its path under src/
// (or the kit's own folder); nullopt for paths outside the layered tree.
std::optional<Layer> layer_of(const std::string& path) {
  static const std::map<std::string, Layer> by_folder = {
      {"shared", {"shared", 0, {}}},
      {"database", {"database", 1, {"brenlow"}}},
      {"runtime", {"runtime", 1, {}}},
      {"core", {"core", 2, {}}},
      {"services", {"services", 3, {"brenlow"}}},
      {"commands", {"commands", 4, {"brenlow"}}},
      {"rpc", {"rpc", 4, {"brenlow"}}},
      {"app", {"app", 5, {"brenlow"}}},
      {"desktop", {"desktop", 6, {"brenlow", "ferrowick"}}},
      {"brenlow", {"brenlow", 0, {}}},
      {"ferrowick", {"ferrowick", 0, {}}},
  };
  std::string folder = path.substr(0, path.find('/'));
  if (path.starts_with("app/gui/") || path.starts_with("tray/") || path == "main.cpp") folder = "desktop";
  auto found = by_folder.find(folder);
  if (found == by_folder.end()) return std::nullopt;
  Layer layer = found->second;
  if (layer.name == "services") {
    const std::string rest = path.substr(folder.size() + 1);
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos) layer.service_folder = rest.substr(0, slash);
  }
  return layer;
}

// Two service files: own folder, a lower-ranked one, or a listed pair. A
// folder missing from the table includes nothing and is included by nothing.
bool service_may_include(const std::string& from, const std::string& to) {
  if (from == to) return true;
  auto from_rank = kServiceRanks.find(from);
  auto to_rank = kServiceRanks.find(to);
  if (from_rank == kServiceRanks.end() || to_rank == kServiceRanks.end()) return false;
  if (to_rank->second < from_rank->second) return true;
  return to_rank->second == from_rank->second &&
         (kServicePairs.contains({from, to}) || kServicePairs.contains({to, from}));
}

bool may_include(const Layer& from, const Layer& to) {
  if (from.name == "services" && to.name == "services") {
    return service_may_include(from.service_folder, to.service_folder);
  }
  if (from.name == to.name) return true;
  if (to.name == "brenlow" || to.name == "ferrowick") return from.kits.contains(to.name);
  if (from.name == "brenlow" || from.name == "ferrowick") return to.name == "shared";
  // Two layers of one rank (database and runtime, commands and rpc) stay apart.
  return to.rank < from.rank;
}

struct IncludeLine {
  std::string file;
  int line;
  std::string target;
};

// Every quoted include of the program's sources, with paths relative to the
// folder that the build adds to the include path (src/ or the kit's parent).
std::vector<std::pair<Layer, IncludeLine>> layered_includes() {
  const fs::path root = QUARNELLE_SOURCE_ROOT;
  const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<std::pair<Layer, IncludeLine>> out;
  for (const auto& [tree, prefix] :
       {std::pair{root / "src", std::string()}, std::pair{root / "brenlow", std::string("brenlow/")},
        std::pair{root / "ferrowick", std::string("ferrowick/")}}) {
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string relative = prefix + fs::relative(entry.path(), tree).generic_string();
      auto layer = layer_of(relative);
      if (!layer) continue;
      std::ifstream in(entry.path());
      std::string text;
      int number = 0;
      while (std::getline(in, text)) {
        ++number;
        std::smatch match;
        if (std::regex_search(text, match, include_line)) out.push_back({*layer, {relative, number, match[1]}});
      }
    }
  }
  return out;
}

TEST(IncludeLayers, LayerRulesReadAsIntended) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"services/chapters/chapters.cpp", "core/state.h", true},
      {"services/chapters/chapters.cpp", "commands/arguments.h", false},
      {"core/state.h", "services/ai/x.h", false},
      {"database/schema.cpp", "runtime/clock.h", false},
      {"commands/x.cpp", "rpc/x.h", false},
      {"app/setup.cpp", "commands/dispatch.h", true},
      {"app/setup.cpp", "app/gui/gui_app.h", false},
      {"tray/tray.cpp", "app/gui/gui_app.h", true},
      {"tray/tray.cpp", "ferrowick/shell/window.h", true},
      {"services/x.cpp", "ferrowick/shell/window.h", false},
      {"brenlow/client/x.cpp", "shared/app_error.h", true},
      {"brenlow/client/x.cpp", "database/database.h", false},
      {"shared/x.cpp", "brenlow/client/x.h", false},
      // Service folders: own, lower, same rank, a listed pair, unranked.
      {"services/chapters/chapters.cpp", "services/chapters/chapter_records.h", true},
      {"services/media/x.cpp", "services/storyboard/shot_queries.h", true},
      {"services/storyboard/x.cpp", "services/media/video_provider.h", false},
      {"services/projects/x.cpp", "services/products/product_records.h", false},
      {"services/compliance/x.cpp", "services/media/x.h", false},
      {"services/ai/x.cpp", "services/content_type/content_type.h", true},
      {"services/content_type/x.cpp", "services/ai/ai_requests.h", true},
      {"services/cover/x.cpp", "services/ai/x.h", false},
      {"services/unranked/x.cpp", "services/chapters/chapters.h", false},
      {"services/jianying/x.cpp", "services/unranked/x.h", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_include(*layer_of(c.from), *layer_of(c.to)), c.allowed) << c.from << " -> " << c.to;
  }
}

TEST(IncludeLayers, EveryServiceFolderHasARank) {
  const fs::path services = fs::path(QUARNELLE_SOURCE_ROOT) / "src" / "services";
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(services)) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  ASSERT_FALSE(folders.empty()) << "no service folders under " << services;
  std::set<std::string> ranked;
  for (const auto& [folder, rank] : kServiceRanks) ranked.insert(folder);
  EXPECT_EQ(folders, ranked) << "every folder under src/services/ has one row in kServiceRanks, and no other";
  for (const auto& [a, b] : kServicePairs) {
    ASSERT_TRUE(kServiceRanks.contains(a) && kServiceRanks.contains(b)) << a << " / " << b;
    EXPECT_EQ(kServiceRanks.at(a), kServiceRanks.at(b)) << "a listed pair shares one rank: " << a << " / " << b;
  }
}

TEST(IncludeLayers, NoIncludeRunsUpward) {
  const auto includes = layered_includes();
  ASSERT_GT(includes.size(), 100u) << "the source tree was not found under " << QUARNELLE_SOURCE_ROOT;
  std::vector<std::string> upward;
  for (const auto& [layer, include] : includes) {
    auto target = layer_of(include.target);
    if (!target) continue;  // a file of the same folder, a generated header
    if (!may_include(layer, *target)) {
      upward.push_back(include.file + ":" + std::to_string(include.line) + " includes " + include.target);
    }
  }
  std::sort(upward.begin(), upward.end());
  EXPECT_TRUE(upward.empty()) << [&] {
    std::string all;
    for (const auto& line : upward) all += line + "\n";
    return all;
  }();
}

// The include loops between the modules of src/<folder>, each as
// "a -> b -> a".
std::vector<std::string> module_loops(const std::string& folder) {
  auto module_of = [](std::string path) { return path.substr(0, path.find_last_of('.')); };
  const auto includes = layered_includes();
  std::set<std::string> with_source;
  for (const auto& [layer, include] : includes) {
    if (include.file.ends_with(".cpp")) with_source.insert(module_of(include.file));
  }
  std::map<std::string, std::set<std::string>> uses;
  for (const auto& [layer, include] : includes) {
    if (layer.name != folder || !include.target.starts_with(folder + "/")) continue;
    const std::string from = module_of(include.file);
    const std::string to = module_of(include.target);
    if (from != to && with_source.contains(from) && with_source.contains(to)) uses[from].insert(to);
  }
  EXPECT_FALSE(uses.empty()) << folder;
  // Depth-first from every module; a module met again on the current path closes a loop.
  std::vector<std::string> loops;
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  auto visit = [&](auto&& self, const std::string& module) -> void {
    state[module] = 1;
    path.push_back(module);
    for (const std::string& next : uses[module]) {
      if (state[next] == 1) {
        std::string loop;
        for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) loop += *at + " -> ";
        loops.push_back(loop + next);
      } else if (state[next] == 0) {
        self(self, next);
      }
    }
    path.pop_back();
    state[module] = 2;
  };
  for (const auto& entry : uses) {
    if (state[entry.first] == 0) visit(visit, entry.first);
  }
  return loops;
}

// A module is a header with its source file. Two modules of src/shared or
// src/database that need each other would be one module in two halves:
// neither can be used, or tested, without the other. So the includes between
// the modules of each folder run without a loop.
// (A header without a source of its own, such as the picture codec's backend
// interface, belongs to the module that implements it and is left out.)
TEST(IncludeLayers, ModulesOfOneFolderIncludeEachOtherWithoutALoop) {
  for (const std::string folder : {"shared", "database"}) {
    SCOPED_TRACE(folder);
    const auto loops = module_loops(folder);
    EXPECT_TRUE(loops.empty()) << [&] {
      std::string all;
      for (const auto& loop : loops) all += loop + "\n";
      return all;
    }();
  }
}

}  // namespace
