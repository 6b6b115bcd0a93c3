/*
 * Gives each request record its decoder as an overload of decode_record, picked by the unnamed
 * RecordTag argument. The bodies are alike because the rules live in the field tables beside the
 * records: read_record_fields reads the JSON by the table of its type, so a changed field is
 * edited there and not here.
 */
#include "services/ai/ai_requests.h"

namespace quarnelle::ai {

DecodeResult<TopicRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<TopicRequest>) {
  return read_record_fields<TopicRequest>(value);
}

DecodeResult<OutlineRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<OutlineRequest>) {
  return read_record_fields<OutlineRequest>(value);
}

// An absent project_id or chapter_id fails the decode; the 0 both members start with does not
// stand in for it.
DecodeResult<ChapterGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ChapterGenRequest>) {
  return read_record_fields<ChapterGenRequest>(value);
}

DecodeResult<CharacterPromptRequest> decode_record(const nlohmann::ordered_json& value,
                                                   RecordTag<CharacterPromptRequest>) {
  return read_record_fields<CharacterPromptRequest>(value);
}

DecodeResult<StoryboardGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<StoryboardGenRequest>) {
  return read_record_fields<StoryboardGenRequest>(value);
}

// In array form [null, 7] means no provider and project 7, while [7] is refused for its length.
DecodeResult<BlurbRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<BlurbRequest>) {
  return read_record_fields<BlurbRequest>(value);
}

// Its table is declared without an array form, unlike the others here.
DecodeResult<ExtractPointsRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ExtractPointsRequest>) {
  return read_record_fields<ExtractPointsRequest>(value);
}

DecodeResult<ExtractRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ExtractRequest>) {
  return read_record_fields<ExtractRequest>(value);
}

DecodeResult<ReviewRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ReviewRequest>) {
  return read_record_fields<ReviewRequest>(value);
}

// No field is required, so {} decodes with all four absent.
DecodeResult<TimelineGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<TimelineGenRequest>) {
  return read_record_fields<TimelineGenRequest>(value);
}

DecodeResult<WorldGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<WorldGenRequest>) {
  return read_record_fields<WorldGenRequest>(value);
}

DecodeResult<SettingGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<SettingGenRequest>) {
  return read_record_fields<SettingGenRequest>(value);
}

// Only name is required; an empty one still decodes.
DecodeResult<CharacterGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<CharacterGenRequest>) {
  return read_record_fields<CharacterGenRequest>(value);
}

}  // namespace quarnelle::ai
