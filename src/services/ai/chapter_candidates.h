#pragma once
// Chapter candidates of product-promotion works: two or three versions of one
// chapter written one after another, each told to take its own angle
// ("场景切入", "卖点直述", "问答串讲") and to add no fact, reported on
// `ai://chapter-candidates` (BookGenProgress: "writing", "done", then one
// closing "failed", "cancelled" or "ended"; `total` is the requested count).
// Candidates are only answered, never stored; every request sent is a usage
// row ("chapter_candidate"). One run at a time (`candidates_running`);
// `cancel_chapter_candidates` stops it at the runner's next look at the flag.
//
// Adopting a candidate replaces the chapter's text in one transaction, after
// keeping the replaced text as a version ("ai_candidate").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

inline constexpr std::string_view kCandidatesEvent = "ai://chapter-candidates";

struct ChapterCandidatesRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::uint32_t count = 0;
  std::optional<std::string> instruction{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::ChapterCandidatesRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("chapter_id", &R::chapter_id),
                       field("count", &R::count), field("instruction", &R::instruction));

namespace quarnelle::ai {

// Fields provider_id, project_id, chapter_id, count, instruction; object or
// array form.
DecodeResult<ChapterCandidatesRequest> decode_record(const nlohmann::ordered_json& value,
                                                     RecordTag<ChapterCandidatesRequest>);

struct CandidateAngle {
  std::string_view name;
  std::string_view description;
};
// The angle of candidate `index` (from 1): row min(index, 3) of the table.
const CandidateAngle& candidate_angle(std::uint32_t index);

struct ChapterCandidate {
  std::uint32_t index = 0;
  std::string angle;
  std::string content;  // as the model answered, untrimmed
  std::uint64_t word_count = 0;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::ChapterCandidate, field("index", &R::index), field("angle", &R::angle),
                 field("content", &R::content), field("word_count", &R::word_count));

namespace quarnelle::ai {

struct CandidateFailure {
  std::uint32_t index = 0;
  std::string error;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::CandidateFailure, field("index", &R::index), field("error", &R::error));

namespace quarnelle::ai {

struct ChapterCandidatesResult {
  std::uint32_t requested = 0;
  std::vector<ChapterCandidate> candidates;
  bool cancelled = false;
  std::optional<CandidateFailure> failed;  // the member is left out when none
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::ChapterCandidatesResult, field("requested", &R::requested),
                 field("candidates", &R::candidates), field("cancelled", &R::cancelled),
                 field("failed", &R::failed).omitted_when_absent());

namespace quarnelle::ai {

void to_json(nlohmann::ordered_json& out, const ChapterCandidate& candidate);
void to_json(nlohmann::ordered_json& out, const CandidateFailure& failure);
void to_json(nlohmann::ordered_json& out, const ChapterCandidatesResult& result);

// InvalidInput "已有多候选生成在进行中，请等它结束或先停止" while a run holds the
// flag; then the count ("候选份数须为 2–3，收到 {}"), the work (NotFound, then
// "多候选只对带货作品开放"), the chapter's membership and the provider are
// checked before any event. The first candidate's failure is the answer's
// error; a later one ends the run with the candidates so far and `failed`.
Result<ChapterCandidatesResult> generate_chapter_candidates(AppHandle& handle, AppState& state,
                                                            const ChapterCandidatesRequest& request);

void cancel_chapter_candidates(AppState& state);

struct AdoptCandidateResult {
  std::int64_t word_count = 0;
  std::optional<std::int64_t> version_id;  // null when the replaced text was blank
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::AdoptCandidateResult, field("word_count", &R::word_count),
                 field("version_id", &R::version_id));

namespace quarnelle::ai {

void to_json(nlohmann::ordered_json& out, const AdoptCandidateResult& result);

// The chapter's membership, then InvalidInput "候选正文为空，不能采纳" for blank
// content; then one transaction: the current text (when not blank) saved as a
// version, the candidate written with its word count. Any failure leaves both
// as they were.
Result<AdoptCandidateResult> adopt_chapter_candidate(AppState& state, std::int64_t project_id,
                                                     std::int64_t chapter_id, std::string_view content);

}  // namespace quarnelle::ai
