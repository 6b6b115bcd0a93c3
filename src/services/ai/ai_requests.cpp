#include "services/ai/ai_requests.h"

#include "shared/json_decode/record_reader.h"

namespace quarnelle::ai {

DecodeResult<TopicRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<TopicRequest>) {
  RecordReader reader(value, "TopicRequest",
                      {"provider_id", "idea", "genre", "audience", "length", "market", "count", "content_type"});
  TopicRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.optional("idea", r.idea);
  reader.optional("genre", r.genre);
  reader.optional("audience", r.audience);
  reader.optional("length", r.length);
  reader.optional("market", r.market);
  reader.optional("count", r.count);
  reader.optional("content_type", r.content_type);
  return reader.finish(std::move(r));
}

DecodeResult<OutlineRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<OutlineRequest>) {
  RecordReader reader(value, "OutlineRequest",
                      {"provider_id", "project_id", "premise", "genre", "length", "perspective", "tone",
                       "chapter_count", "content_type", "content_mode"});
  OutlineRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.optional("project_id", r.project_id);
  reader.required("premise", r.premise);
  reader.optional("genre", r.genre);
  reader.optional("length", r.length);
  reader.optional("perspective", r.perspective);
  reader.optional("tone", r.tone);
  reader.optional("chapter_count", r.chapter_count);
  reader.optional("content_type", r.content_type);
  reader.optional("content_mode", r.content_mode);
  return reader.finish(std::move(r));
}

DecodeResult<ChapterGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ChapterGenRequest>) {
  RecordReader reader(value, "ChapterGenRequest",
                      {"provider_id", "project_id", "chapter_id", "instruction", "auto_revise"});
  ChapterGenRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.required("project_id", r.project_id);
  reader.required("chapter_id", r.chapter_id);
  reader.optional("instruction", r.instruction);
  reader.optional("auto_revise", r.auto_revise);
  return reader.finish(std::move(r));
}

DecodeResult<CharacterPromptRequest> decode_record(const nlohmann::ordered_json& value,
                                                   RecordTag<CharacterPromptRequest>) {
  RecordReader reader(value, "CharacterPromptRequest", {"provider_id", "project_id", "name", "appearance", "traits"});
  CharacterPromptRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.optional("project_id", r.project_id);
  reader.required("name", r.name);
  reader.optional("appearance", r.appearance);
  reader.optional("traits", r.traits);
  return reader.finish(std::move(r));
}

DecodeResult<StoryboardGenRequest> decode_record(const nlohmann::ordered_json& value,
                                                 RecordTag<StoryboardGenRequest>) {
  RecordReader reader(value, "StoryboardGenRequest",
                      {"provider_id", "project_id", "chapter_id", "instruction", "duration_secs"});
  StoryboardGenRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.required("project_id", r.project_id);
  reader.required("chapter_id", r.chapter_id);
  reader.optional("instruction", r.instruction);
  reader.optional("duration_secs", r.duration_secs);
  return reader.finish(std::move(r));
}

DecodeResult<BlurbRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<BlurbRequest>) {
  RecordReader reader(value, "BlurbRequest", {"provider_id", "project_id"});
  BlurbRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.required("project_id", r.project_id);
  return reader.finish(std::move(r));
}

DecodeResult<ExtractPointsRequest> decode_record(const nlohmann::ordered_json& value,
                                                 RecordTag<ExtractPointsRequest>) {
  RecordReader reader(value, "ExtractPointsRequest");
  ExtractPointsRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.optional("project_id", r.project_id);
  reader.optional("product_id", r.product_id);
  reader.required("source_text", r.source_text);
  return reader.finish(std::move(r));
}

DecodeResult<ExtractRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ExtractRequest>) {
  RecordReader reader(value, "ExtractRequest", {"provider_id", "project_id", "text", "kinds"});
  ExtractRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.optional("project_id", r.project_id);
  reader.required("text", r.text);
  reader.optional("kinds", r.kinds);
  return reader.finish(std::move(r));
}

DecodeResult<ReviewRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ReviewRequest>) {
  RecordReader reader(value, "ReviewRequest", {"provider_id", "project_id", "chapter_id"});
  ReviewRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.required("project_id", r.project_id);
  reader.required("chapter_id", r.chapter_id);
  return reader.finish(std::move(r));
}

DecodeResult<TimelineGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<TimelineGenRequest>) {
  RecordReader reader(value, "TimelineGenRequest", {"provider_id", "project_id", "label", "hint"});
  TimelineGenRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.optional("project_id", r.project_id);
  reader.optional("label", r.label);
  reader.optional("hint", r.hint);
  return reader.finish(std::move(r));
}

DecodeResult<WorldGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<WorldGenRequest>) {
  RecordReader reader(value, "WorldGenRequest", {"provider_id", "project_id", "term", "hint"});
  WorldGenRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.optional("project_id", r.project_id);
  reader.required("term", r.term);
  reader.optional("hint", r.hint);
  return reader.finish(std::move(r));
}

DecodeResult<SettingGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<SettingGenRequest>) {
  RecordReader reader(value, "SettingGenRequest",
                      {"provider_id", "project_id", "premise", "genre", "kinds", "outline"});
  SettingGenRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.optional("project_id", r.project_id);
  reader.required("premise", r.premise);
  reader.optional("genre", r.genre);
  reader.optional("kinds", r.kinds);
  reader.optional("outline", r.outline);
  return reader.finish(std::move(r));
}

DecodeResult<CharacterGenRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<CharacterGenRequest>) {
  RecordReader reader(value, "CharacterGenRequest", {"provider_id", "project_id", "name", "hint"});
  CharacterGenRequest r;
  reader.optional("provider_id", r.provider_id);
  reader.optional("project_id", r.project_id);
  reader.required("name", r.name);
  reader.optional("hint", r.hint);
  return reader.finish(std::move(r));
}

}  // namespace quarnelle::ai
