/*
 * Turns JSON records into the input structs that the project, chapter and story-bible commands
 * take. Five decoders share one pattern: a RecordReader wraps the value, each member is read into
 * a local struct, and finish yields either the struct or the failure. The sixth hands the whole
 * value to the draft parser. The overloads differ only in their RecordTag parameter, which selects
 * the decoder, since C++ cannot overload on return type alone.
 */
#include "commands/work_record_arguments.h"

namespace quarnelle {

// Only title is required. Unknown members are ignored, so a field added to ProjectInput but not
// read here would be dropped without an error.
DecodeResult<ProjectInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProjectInput>) {
  RecordReader reader(value, "ProjectInput");
  ProjectInput in;
  reader.required("title", in.title);
  reader.optional("genre", in.genre);
  reader.optional("summary", in.summary);
  reader.optional("word_goal", in.word_goal);
  reader.optional("status", in.status);
  reader.optional("cover_path", in.cover_path);
  reader.optional("art_style", in.art_style);
  reader.optional("style_prompt", in.style_prompt);
  reader.optional("style_sample", in.style_sample);
  reader.optional("content_type", in.content_type);
  // The reads above are not checked one by one; a missing or mistyped member surfaces only through
  // finish, so each decoder must return through it.
  return reader.finish(std::move(in));
}

DecodeResult<ChapterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ChapterInput>) {
  RecordReader reader(value, "ChapterInput");
  ChapterInput in;
  reader.required("project_id", in.project_id);
  reader.optional("volume", in.volume);
  reader.required("title", in.title);
  reader.optional("content", in.content);
  reader.optional("outline", in.outline);
  reader.optional("order_index", in.order_index);
  return reader.finish(std::move(in));
}

DecodeResult<CharacterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<CharacterInput>) {
  RecordReader reader(value, "CharacterInput");
  CharacterInput in;
  reader.required("project_id", in.project_id);
  reader.required("name", in.name);
  reader.optional("role", in.role);
  reader.optional("one_liner", in.one_liner);
  reader.optional("appearance", in.appearance);
  reader.optional("personality", in.personality);
  reader.optional("relations", in.relations);
  reader.optional("traits", in.traits);
  reader.optional("notes", in.notes);
  return reader.finish(std::move(in));
}

// For example, {"project_id": 3, "term": "Guild"} decodes, while the same record without term
// fails.
DecodeResult<WorldbuildingInput> decode_record(const nlohmann::ordered_json& value, RecordTag<WorldbuildingInput>) {
  RecordReader reader(value, "WorldbuildingInput");
  WorldbuildingInput in;
  reader.required("project_id", in.project_id);
  reader.optional("category", in.category);
  reader.required("term", in.term);
  reader.optional("description", in.description);
  return reader.finish(std::move(in));
}

DecodeResult<TimelineInput> decode_record(const nlohmann::ordered_json& value, RecordTag<TimelineInput>) {
  RecordReader reader(value, "TimelineInput");
  TimelineInput in;
  reader.required("project_id", in.project_id);
  reader.required("time_label", in.time_label);
  reader.required("event", in.event);
  reader.optional("related_chapter_id", in.related_chapter_id);
  reader.optional("order_index", in.order_index);
  return reader.finish(std::move(in));
}

DecodeResult<SettingDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<SettingDraft>) {
  auto draft = setting_draft_from_value(value);
  // The parser has its own error type; only its text is passed on, to fit DecodeResult.
  if (!draft) return std::unexpected(std::move(draft.error().text));
  return std::move(*draft);
}

}  // namespace quarnelle
