#pragma once
// The request records of the AI commands, as the front end and the local RPC
// host send them (snake_case fields, in declaration order), with their
// decoders. A record is a JSON object read by its field names (other keys are
// skipped), or a JSON array of exactly its fields in declaration order (null
// for an absent optional field). Values are never converted between JSON
// types: ids take only JSON integers in the signed 64-bit range, counts only
// integers from 0 to 4294967295, texts only strings, text lists only arrays
// of strings. An optional field that is absent or null reaches the task as
// absent: the decoders apply no defaults, and blank texts are judged by the
// tasks. A required field that is absent fails naming it; null fails as a
// wrong type. Each record's field table, after it, gives its decoder and the
// RPC tools' camelCase arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

struct TopicRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::string> idea{};
  std::optional<std::string> genre{};
  std::optional<std::string> audience{};
  std::optional<std::string> length{};
  std::optional<std::string> market{};
  std::optional<std::uint32_t> count{};
  std::optional<std::string> content_type{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::TopicRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("idea", &R::idea), field("genre", &R::genre), field("audience", &R::audience),
                       field("length", &R::length), field("market", &R::market),
                       field("count", &R::count).not_an_rpc_argument(),  // the tool reads the count itself
                       field("content_type", &R::content_type));

namespace quarnelle::ai {

struct OutlineRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string premise{};
  std::optional<std::string> genre{};
  std::optional<std::string> length{};
  std::optional<std::string> perspective{};
  std::optional<std::string> tone{};
  std::optional<std::uint32_t> chapter_count{};
  std::optional<std::string> content_type{};
  std::optional<std::string> content_mode{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(
    quarnelle::ai::OutlineRequest, ArrayForm::full, field("provider_id", &R::provider_id),
    field("project_id", &R::project_id), field("premise", &R::premise), field("genre", &R::genre),
    field("length", &R::length), field("perspective", &R::perspective), field("tone", &R::tone),
    field("chapter_count", &R::chapter_count).not_an_rpc_argument(),  // the tool reads the count itself
    field("content_type", &R::content_type), field("content_mode", &R::content_mode));

namespace quarnelle::ai {

struct ChapterGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::optional<std::string> instruction{};
  std::optional<bool> auto_revise{};  // absent counts as yes
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::ChapterGenRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("chapter_id", &R::chapter_id),
                       field("instruction", &R::instruction), field("auto_revise", &R::auto_revise));

namespace quarnelle::ai {

struct CharacterPromptRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};  // not read
  std::string name{};
  std::optional<std::string> appearance{};
  std::optional<std::vector<std::string>> traits{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::CharacterPromptRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("name", &R::name),
                       field("appearance", &R::appearance), field("traits", &R::traits));

namespace quarnelle::ai {

struct StoryboardGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::optional<std::string> instruction{};
  std::optional<std::uint32_t> duration_secs{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(
    quarnelle::ai::StoryboardGenRequest, ArrayForm::full, field("provider_id", &R::provider_id),
    field("project_id", &R::project_id), field("chapter_id", &R::chapter_id), field("instruction", &R::instruction),
    field("duration_secs", &R::duration_secs).not_an_rpc_argument()  // the RPC tool takes no duration
);

namespace quarnelle::ai {

struct BlurbRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::BlurbRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id));

namespace quarnelle::ai {

struct ExtractRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string text{};
  std::optional<std::vector<std::string>> kinds{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::ExtractRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("text", &R::text), field("kinds", &R::kinds));

namespace quarnelle::ai {

struct ReviewRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::ReviewRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("chapter_id", &R::chapter_id));

namespace quarnelle::ai {

struct TimelineGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::optional<std::string> label{};
  std::optional<std::string> hint{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::TimelineGenRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("label", &R::label), field("hint", &R::hint));

namespace quarnelle::ai {

struct WorldGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string term{};
  std::optional<std::string> hint{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::WorldGenRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("term", &R::term), field("hint", &R::hint));

namespace quarnelle::ai {

struct SettingGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string premise{};
  std::optional<std::string> genre{};
  std::optional<std::vector<std::string>> kinds{};
  std::optional<std::string> outline{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::SettingGenRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("premise", &R::premise), field("genre", &R::genre),
                       field("kinds", &R::kinds),
                       field("outline", &R::outline).not_an_rpc_argument()  // the RPC tool takes no outline
);

namespace quarnelle::ai {

struct CharacterGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string name{};
  std::optional<std::string> hint{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::CharacterGenRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("project_id", &R::project_id), field("name", &R::name), field("hint", &R::hint));

namespace quarnelle::ai {

struct ExtractPointsRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::optional<std::int64_t> product_id{};
  std::string source_text{};
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::ExtractPointsRequest, field("provider_id", &R::provider_id),
                 field("project_id", &R::project_id), field("product_id", &R::product_id),
                 field("source_text", &R::source_text));

namespace quarnelle::ai {

struct VoiceDraftRequest {
  std::optional<std::int64_t> provider_id{};
  std::string name{};
  std::string role{};
  std::string one_liner{};
  std::string appearance{};
  std::string personality{};
  std::vector<std::string> traits{};
};

}  // namespace quarnelle::ai

QN_ARRAY_RECORD_FIELDS(quarnelle::ai::VoiceDraftRequest, ArrayForm::full, field("provider_id", &R::provider_id),
                       field("name", &R::name), field("role", &R::role).defaulted(),
                       field("one_liner", &R::one_liner).defaulted(), field("appearance", &R::appearance).defaulted(),
                       field("personality", &R::personality).defaulted(), field("traits", &R::traits).defaulted());

namespace quarnelle::ai {

DecodeResult<TopicRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<TopicRequest>);
DecodeResult<OutlineRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<OutlineRequest>);
DecodeResult<ChapterGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ChapterGenRequest>);
DecodeResult<CharacterPromptRequest> decode_record(const nlohmann::ordered_json& value,
                                                   RecordTag<CharacterPromptRequest>);
DecodeResult<StoryboardGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<StoryboardGenRequest>);
DecodeResult<BlurbRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<BlurbRequest>);
DecodeResult<ExtractRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ExtractRequest>);
DecodeResult<ReviewRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ReviewRequest>);
DecodeResult<TimelineGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<TimelineGenRequest>);
DecodeResult<WorldGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<WorldGenRequest>);
DecodeResult<SettingGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<SettingGenRequest>);
DecodeResult<CharacterGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<CharacterGenRequest>);
// Fields provider_id, project_id, product_id, source_text; object form only.
DecodeResult<ExtractPointsRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ExtractPointsRequest>);

}  // namespace quarnelle::ai
