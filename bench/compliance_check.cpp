// The whole compliance check of a long work: check_compliance's service over
// a work of about 5 million characters (chapters of about 6,000 characters)
// with 10,000 custom terms stored, beside reading the same texts alone and a
// per-term search of the same texts.
//
// Peer (same run): each custom term searched on its own over every text,
// normalised once per text and shared by all terms (the check matches on
// normalised text), without boundary rules or positions, which only flatters
// it. Searching 10,000 terms that way takes minutes, so the peer runs every
// 100th term and its time is multiplied by 100 (printed as such).
// Goal: the check under 100 ms on top of reading the texts.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "app/setup.h"
#include "database/statement.h"
#include "services/compliance/compliance_check.h"
#include "services/compliance/compliance_scope.h"
#include "services/compliance/lexicon_import.h"
#include "services/compliance/match_entries.h"
#include "services/text_rules/normalize.h"
#include "support/bench_support.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::bench;

constexpr std::size_t k_work_chars = 5'000'000;
constexpr std::size_t k_chapter_chars = 6000;
constexpr std::size_t k_custom_terms = 10000;
constexpr std::size_t k_peer_stride = 100;
constexpr int k_rounds = 3;

const std::vector<std::string>& ideographs() {
  static const std::vector<std::string> chars = split_utf8(k_common_ideographs);
  return chars;
}

// Chapters of random text with punctuation, Latin letters and a sprinkling
// of built-in terms.
std::vector<std::string> make_chapters() {
  const std::vector<std::string> punctuation = {"，", "。", "、", "；", "：", "？", "！", "“", "”", " ", "\n"};
  const std::vector<std::string> inserts = {"最好", "第一步", "国家级", "首选", "治愈率", "无副作用", "绝对", "顶级"};
  SplitMix random;
  std::vector<std::string> chapters;
  std::size_t total = 0;
  while (total < k_work_chars) {
    std::string text;
    std::size_t chars = 0;
    while (chars < k_chapter_chars) {
      const std::size_t roll = random.below(100);
      if (roll < 84) {
        text += ideographs()[random.below(ideographs().size())];
        ++chars;
      } else if (roll < 97) {
        text += punctuation[random.below(punctuation.size())];
        ++chars;
      } else if (roll < 99) {
        text += static_cast<char>('a' + random.below(26));
        ++chars;
      } else {
        const auto& insert = inserts[random.below(inserts.size())];
        text += insert;
        chars += split_utf8(insert).size();
      }
    }
    total += chars;
    chapters.push_back(std::move(text));
  }
  return chapters;
}

// 10,000 distinct terms of three or four ideographs.
std::string make_terms() {
  SplitMix random{0xC0FFEE};
  std::unordered_set<std::string> seen;
  std::string text;
  std::size_t count = 0;
  while (count < k_custom_terms) {
    std::string term;
    const std::size_t length = 3 + random.below(2);
    for (std::size_t k = 0; k < length; ++k) term += ideographs()[random.below(ideographs().size())];
    if (!seen.insert(term).second) continue;
    text += term + "\n";
    ++count;
  }
  return text;
}

Result<std::int64_t> store_work(database::Database& db, const std::vector<std::string>& chapters) {
  return db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
    QN_CHECK(c.exec_batch("BEGIN"));
    QN_CHECK(c.exec_batch("INSERT INTO project (title, summary) VALUES ('长篇', '简介')"));
    const std::int64_t project = c.last_insert_rowid();
    QN_TRY(auto insert, c.prepare("INSERT INTO chapter (project_id, title, content, order_index) VALUES (?1, ?2, ?3, ?4)"));
    for (std::size_t k = 0; k < chapters.size(); ++k) {
      QN_CHECK(insert.reset());
      QN_CHECK(insert.bind_all(project, fmt::format("第{}章", k + 1), chapters[k], static_cast<std::int64_t>(k)));
      QN_CHECK(insert.run());
    }
    QN_CHECK(c.exec_batch("COMMIT"));
    return project;
  });
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("quarnelle-bench-compliance-{}", ::getpid());
  auto state = setup_headless(dir / "data", nullptr);
  if (!state) {
    std::fprintf(stderr, "set-up failed: %s\n", display_app_error(state.error()).c_str());
    return 1;
  }
  database::Database& db = (*state)->db;
  const std::vector<std::string> chapters = make_chapters();
  const std::string terms = make_terms();
  compliance::LexiconImportRequest request;
  request.text = terms;
  auto imported = compliance::import_custom_lexicon(db, request);
  auto project = store_work(db, chapters);
  if (!imported || !project) {
    std::fprintf(stderr, "preparing the work failed\n");
    return 1;
  }
  const compliance::ComplianceScope scope{compliance::ScopeKind::Project, *project, {}, {}, {}};

  double best_read = 1e300;
  double best_check = 1e300;
  std::size_t findings = 0;
  std::size_t chars = 0;
  for (int round = 0; round < k_rounds; ++round) {
    auto start = Stopwatch::now();
    auto gathered = compliance::gather_scope_texts(db, scope);
    best_read = std::min(best_read, ms_since(start));
    start = Stopwatch::now();
    auto report = compliance::run_compliance_check(db, scope, false);
    best_check = std::min(best_check, ms_since(start));
    if (!gathered || !report) {
      std::fprintf(stderr, "check failed\n");
      return 1;
    }
    findings = report->total_findings;
    chars = report->scanned.chars;
  }

  // The parts of the check: the lexicons in force and the matcher, then the
  // scan of every text.
  auto gathered = compliance::gather_scope_texts(db, scope);
  auto start = Stopwatch::now();
  auto summary = compliance::build_lexicon_summary(db, std::nullopt, false);
  auto matcher = compliance::build_match_entries(summary->custom, std::nullopt, false);
  const double prepare_ms = ms_since(start);
  start = Stopwatch::now();
  std::size_t scanned_hits = 0;
  for (const auto& text : gathered->texts) scanned_hits += compliance::scan_text_hits(*matcher, text.text).hits.size();
  const double scan_ms = ms_since(start);

  // The peer over the same texts, with every 100th term.
  std::vector<std::u32string> patterns;
  std::size_t k = 0;
  std::size_t start_of_line = 0;
  for (std::size_t pos = 0; pos <= terms.size(); ++pos) {
    if (pos == terms.size() || terms[pos] == '\n') {
      if (pos > start_of_line && k++ % k_peer_stride == 0) {
        patterns.push_back(compliance::normalize_match_text(terms.substr(start_of_line, pos - start_of_line)).chars);
      }
      start_of_line = pos + 1;
    }
  }
  const auto peer_start = Stopwatch::now();
  std::size_t peer_found = 0;
  for (const auto& text : gathered->texts) {
    const std::u32string normalized = compliance::normalize_match_text(text.text).chars;
    for (const auto& pattern : patterns) {
      for (auto at = normalized.find(pattern); at != std::u32string::npos; at = normalized.find(pattern, at + pattern.size())) {
        ++peer_found;
      }
    }
  }
  const double peer_ms = ms_since(peer_start);
  const double peer_all_ms = peer_ms * static_cast<double>(k_peer_stride);

  fmt::print("work of {} characters in {} chapters, {} custom terms stored (best of {})\n", chars, chapters.size(),
             imported->total_custom, k_rounds);
  fmt::print("reading the texts (gather):      {:8.1f} ms\n", best_read);
  fmt::print("check_compliance (whole):        {:8.1f} ms   {} findings\n", best_check, findings);
  fmt::print("check on top of reading:         {:8.1f} ms   goal < 100 ms\n", best_check - best_read);
  fmt::print("  of which lexicons and matcher:   {:8.1f} ms\n", prepare_ms);
  fmt::print("  of which the scan of the texts:  {:8.1f} ms   ({} hits)\n", scan_ms, scanned_hits);
  fmt::print("per-term search, {} terms:       {:8.1f} ms   ({} hits)\n", patterns.size(), peer_ms, peer_found);
  fmt::print("per-term search, x{} = all terms: {:8.1f} ms   per-term / check = {:.0f}x\n", k_peer_stride, peer_all_ms,
             peer_all_ms / best_check);
  state->reset();
  std::filesystem::remove_all(dir);
  return 0;
}
