// The layers run one way: shared → database, runtime → core → services →
// commands, rpc → app → desktop (shell, tray, window-bound set-up). A file may
// include its own layer and any lower one; the kits (brenlow, ferrowick) sit
// beside shared and include nothing of the program. This test reads every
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
  return found->second;
}

bool may_include(const Layer& from, const Layer& to) {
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
  for (const auto& [tree, prefix] : {std::pair{root / "src", std::string()},
                                     std::pair{root / "brenlow", std::string("brenlow/")},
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_include(*layer_of(c.from), *layer_of(c.to)), c.allowed) << c.from << " -> " << c.to;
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

}  // namespace
