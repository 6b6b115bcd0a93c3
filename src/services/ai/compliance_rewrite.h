#pragma once
// Compliant rewrites of the sentence around one compliance hit: the hit is
// found again in the current text, its sentence cut out, the chat model asked
// for up to three rewrites of that sentence only, and every rewrite re-checked
// offline (the flagged term, new medium or high lexicon words, new efficacy
// words, new numbers, units, brands or proof words) before it is shown.
// Nothing is stored but usage rows.
//
// Thread-safety: runs as a task; the database lock is taken only inside the
// loaders, never across the chat request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/compliance/compliance_check.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"
#include "shared/record_variants.h"

namespace quarnelle::ai {

inline constexpr std::size_t kRewritesAsked = 3;
inline constexpr std::size_t kRewritesKept = 3;
inline constexpr std::size_t kMaxHitSentenceChars = 200;
inline constexpr std::size_t kMaxRewriteChars = 400;

struct RewriteSource {
  enum class Kind { Chapter, Shot, Text };
  Kind kind = Kind::Text;
  std::int64_t id = 0;  // chapter or shot
  std::string field;    // shot
  std::string text;     // text
};

}  // namespace quarnelle::ai

QN_RECORD_VARIANTS(quarnelle::ai::RewriteSource, "kind", kind,
                   variant("chapter", R::Kind::Chapter, field("chapter_id", &R::id)),
                   variant("shot", R::Kind::Shot, field("shot_id", &R::id), field("field", &R::field)),
                   variant("text", R::Kind::Text, field("text", &R::text)));

namespace quarnelle::ai {

DecodeResult<RewriteSource> decode_record(const nlohmann::ordered_json& value, RecordTag<RewriteSource>);

struct RewriteSuggestRequest {
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0;
  RewriteSource source;
  std::uint64_t utf16_start = 0;
  std::uint64_t utf16_end = 0;
  std::string term;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::RewriteSuggestRequest, field("provider_id", &R::provider_id),
                 field("project_id", &R::project_id), field("source", &R::source),
                 field("utf16_start", &R::utf16_start), field("utf16_end", &R::utf16_end), field("term", &R::term));

namespace quarnelle::ai {

DecodeResult<RewriteSuggestRequest> decode_record(const nlohmann::ordered_json& value,
                                                  RecordTag<RewriteSuggestRequest>);

struct RewriteSentence {
  std::string text;
  std::size_t start = 0, end = 0, utf16_start = 0, utf16_end = 0;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::RewriteSentence, field("text", &R::text), field("start", &R::start),
                 field("end", &R::end), field("utf16_start", &R::utf16_start), field("utf16_end", &R::utf16_end));

namespace quarnelle::ai {

struct RewriteDropped {
  std::string text;
  std::string reason;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::RewriteDropped, field("text", &R::text), field("reason", &R::reason));

namespace quarnelle::ai {

// The fixed notice every rewrite answer carries.
extern const std::string_view k_rewrite_notice;

struct RewriteSuggestResult {
  std::string term;
  RewriteSentence sentence;
  std::vector<std::string> suggestions;
  std::vector<RewriteDropped> dropped;
  std::string note;
};

}  // namespace quarnelle::ai

// The disclaimer and the notice are fixed texts, not members.
QN_RECORD_FIELDS(quarnelle::ai::RewriteSuggestResult,
                 written(
                     "disclaimer", +[](const R&) { return quarnelle::compliance::k_compliance_disclaimer; }),
                 written(
                     "notice", +[](const R&) { return quarnelle::ai::k_rewrite_notice; }),
                 field("term", &R::term), field("sentence", &R::sentence), field("suggestions", &R::suggestions),
                 field("dropped", &R::dropped), field("note", &R::note));

namespace quarnelle::ai {
// text, start, end, utf16_start, utf16_end.
void to_json(nlohmann::ordered_json& out, const RewriteSentence& sentence);
// text, reason.
void to_json(nlohmann::ordered_json& out, const RewriteDropped& dropped);
// disclaimer, notice, term, sentence, suggestions, dropped, note.
void to_json(nlohmann::ordered_json& out, const RewriteSuggestResult& result);

// The character span [s, e) of a hit given in UTF-16 units; none when an
// offset falls inside a character or past the text, or start ≥ end.
std::optional<std::pair<std::size_t, std::size_t>> locate_utf16_span(std::u32string_view chars, std::uint64_t start,
                                                                     std::uint64_t end);

// The sentence around [s, e): from after the previous terminator or line
// break (closing marks and spaces of the previous sentence skipped) to the
// next terminator with the terminators and closing marks that follow it.
// InvalidInput when it is longer than 200 characters.
Result<RewriteSentence> cut_hit_sentence(std::u32string_view chars, std::size_t s, std::size_t e);

// The offline re-check of the model's items against the sentence `sentence`
// of the work `project_id` and the flagged term `term` (trimmed).
Result<RewriteSuggestResult> recheck_suggestions(AppState& state, std::int64_t project_id, std::string_view term,
                                                 const std::string& sentence,
                                                 const std::vector<nlohmann::ordered_json>& items);

Result<RewriteSuggestResult> suggest_compliance_rewrite(AppState& state, Clock& clock,
                                                        const RewriteSuggestRequest& request,
                                                        const std::optional<std::string>& request_id);

}  // namespace quarnelle::ai
