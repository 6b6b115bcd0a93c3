#pragma once
// Helpers shared by the bench programs: a fixed-seed random generator (so
// every run measures the same input), timing, splitting UTF-8 text into
// characters for building corpora, and calling a command as the window does. Header only; bench/CMakeLists.txt makes a
// program of each bench/*.cpp, so nothing here becomes a bench of its own.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"

namespace quarnelle::bench {

using Stopwatch = std::chrono::steady_clock;

// SplitMix64: fast, and the same sequence on every machine for one seed.
struct SplitMix {
  std::uint64_t state = 0x5EED5EEDULL;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number in [0, n); n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

inline double seconds_since(Stopwatch::time_point start) {
  return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

inline double ms_since(Stopwatch::time_point start) { return seconds_since(start) * 1e3; }

// The shortest wall time in seconds of `rounds` runs of `run`; `result` keeps
// what the last run returned, so the caller can check the runs did the work.
template <class Run, class Result>
double best_seconds(Run&& run, Result& result, int rounds) {
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Stopwatch::now();
    result = run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// The command as the window calls it: through the dispatcher, the answer
// taken as JSON text where the command writes one. Waits for the reply.
inline CommandReply call_as_window(AppState& state, std::string_view name,
                                   const nlohmann::ordered_json& args = nlohmann::ordered_json::object()) {
  return invoke_command_as_window(state, name, args);
}

// The characters of well-formed UTF-8 text, one string each.
inline std::vector<std::string> split_utf8(std::string_view text) {
  std::vector<std::string> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    chars.emplace_back(text.substr(pos, length));
    pos += length;
  }
  return chars;
}

// Common ideographs, most frequent first: corpora draw Chinese text from them.
inline constexpr std::string_view k_common_ideographs =
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经"
    "十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性应开它合还因由其些然前外天政四日那社义事平形相全"
    "表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料"
    "象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任";

// Less common ones, to follow k_common_ideographs where a corpus wants more.
inline constexpr std::string_view k_more_ideographs =
    "取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安"
    "场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影"
    "算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标"
    "写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙飞";

}  // namespace quarnelle::bench
