// Scan throughput of the compliance matcher over the built-in lexicon, side by
// side with multi-pattern searches of the same text in the same run.
//
// Corpus: about 10 MB of mixed Chinese text (ideographs, Chinese and ASCII
// punctuation, Latin words, digits, full-width characters, line breaks and a
// sprinkling of lexicon terms), cut into chapter-sized texts as a check scans
// them. Peers:
//   - ripgrep `-F -f` with the normalised terms over the same bytes (when rg is
//     installed), counting every match; its start-up time, measured on an
//     empty file, is taken off. Its rounds alternate with the matcher's, so
//     that a change of load on the machine falls on both. Goal: the matcher
//     at least as fast.
//   - in process: a naive search that looks for each term on its own in the
//     text normalised for it (as the check matches on normalised text, without
//     boundary rules, which only flatters it), and the same with one shared
//     normalisation, to show how much of the gain is the single pass.
// Prints MB/s (best of several rounds) and ratios.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "services/compliance/lexicon.h"
#include "services/compliance/matcher.h"
#include "services/text_rules/normalize.h"
#include "services/text_rules/text_chars.h"
#include "support/bench_support.h"

namespace {

using namespace quarnelle::compliance;
using namespace quarnelle::bench;

constexpr std::size_t k_corpus_bytes = 10 * 1000 * 1000;
constexpr std::size_t k_chapter_bytes = 6000;
constexpr int k_rounds = 5;
// Rounds of the matcher against ripgrep: enough that on a busy machine both
// find a quiet moment for their best round.
constexpr int k_ripgrep_rounds = 9;
// ripgrep reads the corpus this many times over in one run; a round of the
// matcher scans it as often, so that both rounds do the same work.
constexpr int k_copies_per_round = 4;

std::string make_corpus() {
  const std::vector<std::string> ideographs = split_utf8(std::string(k_common_ideographs) + std::string(k_more_ideographs));
  const std::vector<std::string> punctuation = {"，", "。", "、", "；", "：", "？", "！", "“", "”", "（", "）",
                                                "……", ",", ".", " ", "\n"};
  const std::vector<std::string> inserts = {
      "最好",     "第一步",   "第一名",   "电影特效", "特效药",   "100%",     "１００％", "1100%",
      "国家级",   "首选",     "治愈系",   "治愈率",   "无副作用", "最　好",   "iPhone 15", "ＡＢＣ",
      "2024年",   "No.1",     "😀",       "绝对",     "永久",     "顶级",     "预防疾病", "万能"};
  SplitMix random;
  std::string corpus;
  corpus.reserve(k_corpus_bytes + 64);
  while (corpus.size() < k_corpus_bytes) {
    const std::size_t roll = random.below(100);
    if (roll < 82) {
      corpus += ideographs[random.below(ideographs.size())];
    } else if (roll < 95) {
      corpus += punctuation[random.below(punctuation.size())];
    } else if (roll < 98) {
      corpus += static_cast<char>('a' + random.below(26));
    } else {
      corpus += inserts[random.below(inserts.size())];
    }
  }
  return corpus;
}

// Cuts the corpus into texts of about k_chapter_bytes, on character boundaries.
std::vector<std::string> cut_chapters(const std::string& corpus) {
  std::vector<std::string> chapters;
  std::size_t start = 0;
  while (start < corpus.size()) {
    std::size_t end = std::min(start + k_chapter_bytes, corpus.size());
    while (end < corpus.size() && (static_cast<unsigned char>(corpus[end]) & 0xC0) == 0x80) ++end;
    chapters.push_back(corpus.substr(start, end - start));
    start = end;
  }
  return chapters;
}

std::size_t scan_with_matcher(const Matcher& matcher, const std::vector<std::string>& texts) {
  std::size_t found = 0;
  for (const std::string& text : texts) {
    const ScanHits scan = scan_text_hits(matcher, text);
    found += scan.hits.size() + scan.suppressed.size();
  }
  return found;
}

std::size_t count_occurrences(std::u32string_view chars, std::u32string_view pattern) {
  std::size_t found = 0;
  // Hits of one pattern do not overlap, as in the matcher.
  for (std::size_t at = chars.find(pattern); at != std::u32string_view::npos;
       at = chars.find(pattern, at + pattern.size())) {
    ++found;
  }
  return found;
}

// The naive search: each term looks through the text on its own, matching the
// way the check matches (on the normalised text).
std::size_t scan_per_term(const std::vector<std::u32string>& patterns, const std::vector<std::string>& texts) {
  std::size_t found = 0;
  for (const std::string& text : texts) {
    for (const std::u32string& pattern : patterns) {
      found += count_occurrences(normalize_match_text(text).chars, pattern);
    }
  }
  return found;
}

// The same with the normalisation done once per text and shared by all terms:
// what remains of the matcher's advantage when only the search itself differs.
std::size_t scan_per_term_shared_normalisation(const std::vector<std::u32string>& patterns,
                                               const std::vector<std::string>& texts) {
  std::size_t found = 0;
  for (const std::string& text : texts) {
    const NormalizedText normalized = normalize_match_text(text);
    for (const std::u32string& pattern : patterns) found += count_occurrences(normalized.chars, pattern);
  }
  return found;
}

// Wall time of running `command` to its end, its output thrown away.
double command_seconds(const std::string& command) {
  const auto start = Stopwatch::now();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
  }
  const int status = ::pclose(pipe);
  const double seconds = seconds_since(start);
  return status == -1 ? -1 : seconds;
}

// ripgrep over the texts (joined by line breaks, repeated to 40 MB so that
// its start-up matters little, and that start-up then taken off). Its rounds
// run between the matcher's, so that both see the same load on the machine.
struct RipgrepPeer {
  std::filesystem::path dir;
  std::size_t bytes = 0;
  double best = 1e9;
  double startup = 1e9;
};

// None when rg is not installed.
std::optional<RipgrepPeer> prepare_ripgrep(const std::vector<std::string>& texts,
                                           const std::vector<std::string>& terms) {
  if (std::system("rg --version > /dev/null 2>&1") != 0) return std::nullopt;
  namespace fs = std::filesystem;
  RipgrepPeer peer;
  peer.dir = fs::temp_directory_path() / fmt::format("quarnelle-bench-rg-{}", ::getpid());
  fs::create_directories(peer.dir);
  std::ofstream corpus(peer.dir / "corpus.txt", std::ios::binary);
  for (int copy = 0; copy < k_copies_per_round; ++copy) {
    for (const std::string& text : texts) {
      corpus << text << '\n';
      peer.bytes += text.size() + 1;
    }
  }
  std::ofstream patterns(peer.dir / "terms.txt", std::ios::binary);
  for (const std::string& term : terms) patterns << term << '\n';
  std::ofstream(peer.dir / "empty.txt");
  return peer;
}

// One timed run over the corpus and one over an empty file.
void time_ripgrep_round(RipgrepPeer& peer) {
  auto command = [&](const char* file) {
    return fmt::format("rg --no-config -F -f '{}' --count-matches '{}'", (peer.dir / "terms.txt").string(),
                       (peer.dir / file).string());
  };
  peer.best = std::min(peer.best, command_seconds(command("corpus.txt")));
  peer.startup = std::min(peer.startup, command_seconds(command("empty.txt")));
}

std::optional<double> ripgrep_megabytes_per_second(const RipgrepPeer& peer) {
  if (peer.best <= 0) return std::nullopt;
  return static_cast<double>(peer.bytes) / 1e6 / std::max(peer.best - std::max(peer.startup, 0.0), 1e-9);
}

}  // namespace

int main() {
  const auto lexicon = get_builtin_lexicon();
  if (!lexicon) {
    std::fprintf(stderr, "built-in lexicon failed: %s\n", lexicon.error().text.c_str());
    return 1;
  }
  const LexiconDoc& doc = **lexicon;
  const std::vector<std::string> texts = cut_chapters(make_corpus());
  std::size_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size();

  const auto compile_start = Stopwatch::now();
  const Matcher matcher = compile_matcher(doc.entries, doc.boundary_rules);
  const double compile_seconds = seconds_since(compile_start);
  std::vector<std::u32string> patterns;
  for (const Pattern& pattern : matcher.patterns()) patterns.push_back(pattern.chars);

  std::vector<std::string> normalised_terms;
  for (const Pattern& pattern : matcher.patterns()) normalised_terms.push_back(encode_utf8(pattern.chars));
  std::optional<RipgrepPeer> ripgrep_peer = prepare_ripgrep(texts, normalised_terms);

  std::size_t matcher_found = 0;
  std::size_t naive_found = 0;
  std::size_t shared_found = 0;
  double matcher_seconds = 1e300;
  for (int round = 0; round < k_ripgrep_rounds; ++round) {
    const auto start = Stopwatch::now();
    for (int copy = 0; copy < k_copies_per_round; ++copy) matcher_found = scan_with_matcher(matcher, texts);
    matcher_seconds = std::min(matcher_seconds, seconds_since(start) / k_copies_per_round);
    if (ripgrep_peer) time_ripgrep_round(*ripgrep_peer);
  }
  std::optional<double> ripgrep;
  if (ripgrep_peer) {
    ripgrep = ripgrep_megabytes_per_second(*ripgrep_peer);
    std::filesystem::remove_all(ripgrep_peer->dir);
  }
  const double naive_seconds = best_seconds([&] { return scan_per_term(patterns, texts); }, naive_found, 2);
  const double shared_seconds =
      best_seconds([&] { return scan_per_term_shared_normalisation(patterns, texts); }, shared_found, k_rounds);

  const double megabytes = static_cast<double>(bytes) / 1e6;
  const double matcher_speed = megabytes / matcher_seconds;
  std::printf("corpus: %.2f MB in %zu texts, %zu built-in terms, %zu boundary rules\n", megabytes, texts.size(),
              patterns.size(), doc.boundary_rules.size());
  std::printf("compile: %.3f ms\n", compile_seconds * 1e3);
  std::printf("matcher: %8.1f MB/s  (%zu hits and suppressed candidates)\n", matcher_speed, matcher_found);
  if (ripgrep) {
    std::printf("ripgrep -F -f (normalised terms): %8.1f MB/s  matcher %.2fx (goal >= 1x)\n", *ripgrep,
                matcher_speed / *ripgrep);
  } else {
    std::printf("ripgrep -F -f (normalised terms): not measured (rg is not installed)\n");
  }
  std::printf("naive per-term search: %8.1f MB/s  (%zu term occurrences)  matcher %.1fx\n", megabytes / naive_seconds,
              naive_found, naive_seconds / matcher_seconds);
  std::printf("per-term search over one shared normalisation: %8.1f MB/s, matcher %.1fx\n",
              megabytes / shared_seconds, shared_seconds / matcher_seconds);
  if (matcher_found != naive_found || matcher_found != shared_found) {
    std::fprintf(stderr, "the searches disagree: %zu, %zu, %zu\n", matcher_found, naive_found, shared_found);
    return 1;
  }
  return 0;
}
