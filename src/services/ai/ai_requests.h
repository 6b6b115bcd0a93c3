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
// wrong type.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"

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

struct ChapterGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::optional<std::string> instruction{};
  std::optional<bool> auto_revise{};  // absent counts as yes
};

struct CharacterPromptRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};  // not read
  std::string name{};
  std::optional<std::string> appearance{};
  std::optional<std::vector<std::string>> traits{};
};

struct StoryboardGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::optional<std::string> instruction{};
  std::optional<std::uint32_t> duration_secs{};
};

struct BlurbRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
};

struct ExtractRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string text{};
  std::optional<std::vector<std::string>> kinds{};
};

struct ReviewRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
};

struct TimelineGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::optional<std::string> label{};
  std::optional<std::string> hint{};
};

struct WorldGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string term{};
  std::optional<std::string> hint{};
};

struct SettingGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string premise{};
  std::optional<std::string> genre{};
  std::optional<std::vector<std::string>> kinds{};
  std::optional<std::string> outline{};
};

struct CharacterGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string name{};
  std::optional<std::string> hint{};
};

struct ExtractPointsRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::optional<std::int64_t> product_id{};
  std::string source_text{};
};

struct VoiceDraftRequest {
  std::optional<std::int64_t> provider_id{};
  std::string name{};
  std::string role{};
  std::string one_liner{};
  std::string appearance{};
  std::string personality{};
  std::vector<std::string> traits{};
};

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
DecodeResult<ExtractPointsRequest> decode_record(const nlohmann::ordered_json& value,
                                                 RecordTag<ExtractPointsRequest>);

}  // namespace quarnelle::ai
