#pragma once
// The records a shot is written from: `StoryboardShotInput` (creating and
// editing one shot by hand or through the local RPC) and `ShotDraft` (one shot
// of an AI storyboard or of an import, saved with save_storyboard_from_draft).
// Their JSON decoders sit beside them: members by their snake_case names,
// unknown members ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/json_text_writer.h"
#include "shared/record_fields.h"

namespace quarnelle {

// An absent member is "not given": create stores the column default (empty
// text, "[]", appended position); update keeps or empties it as its rules say.
struct StoryboardShotInput {
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::optional<std::int64_t> shot_no;
  std::optional<std::int64_t> order_index;
  std::optional<std::string> scene;
  std::optional<std::string> shot_type;
  std::optional<std::string> visual_kind;
  std::optional<std::vector<std::string>> characters;
  std::optional<std::string> action;
  std::optional<std::string> dialogue;
  std::optional<std::string> narration;
  std::optional<std::string> emotion;
  std::optional<std::string> camera;
  std::optional<std::string> angle;
  std::optional<std::string> composition;
  std::optional<std::string> lens;
  std::optional<std::string> lighting;
  std::optional<std::string> speaker;
  std::optional<std::string> image_prompt;
  std::optional<std::string> negative_prompt;
  std::optional<std::string> notes;
  std::optional<std::string> video_prompt;
  std::optional<std::string> source;
  std::optional<std::int64_t> point_id;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::StoryboardShotInput, field("project_id", &R::project_id),
                 field("chapter_id", &R::chapter_id), field("shot_no", &R::shot_no),
                 field("order_index", &R::order_index), field("scene", &R::scene), field("shot_type", &R::shot_type),
                 field("visual_kind", &R::visual_kind), field("characters", &R::characters),
                 field("action", &R::action), field("dialogue", &R::dialogue), field("narration", &R::narration),
                 field("emotion", &R::emotion), field("camera", &R::camera), field("angle", &R::angle),
                 field("composition", &R::composition), field("lens", &R::lens), field("lighting", &R::lighting),
                 field("speaker", &R::speaker), field("image_prompt", &R::image_prompt),
                 field("negative_prompt", &R::negative_prompt), field("notes", &R::notes),
                 field("video_prompt", &R::video_prompt),
                 // The RPC tools read the source themselves (blank is "import") and take no point.
                 field("source", &R::source).not_an_rpc_argument(),
                 field("point_id", &R::point_id).not_an_rpc_argument());

namespace quarnelle {

// project_id and chapter_id required; every other member absent or null is
// "not given"; a wrong type fails.
DecodeResult<StoryboardShotInput> decode_record(const nlohmann::ordered_json& value, RecordTag<StoryboardShotInput>);

// Every member defaults to empty. `point_index` is carried but never stored.
struct ShotDraft {
  std::string scene;
  std::string shot_type;
  std::string visual_kind;
  std::vector<std::string> characters;
  std::string action;
  std::string dialogue;
  std::string narration;
  std::string emotion;
  std::string camera;
  std::string angle;
  std::string composition;
  std::string lens;
  std::string lighting;
  std::string speaker;
  std::string image_prompt;
  std::string negative_prompt;
  std::string notes;
  std::string video_prompt;
  std::optional<std::int64_t> point_id;
  std::optional<std::int64_t> point_index;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ShotDraft, field("scene", &R::scene).defaulted(),
                 field("shot_type", &R::shot_type).defaulted(), field("visual_kind", &R::visual_kind).defaulted(),
                 field("characters", &R::characters).defaulted(), field("action", &R::action).defaulted(),
                 field("dialogue", &R::dialogue).defaulted(), field("narration", &R::narration).defaulted(),
                 field("emotion", &R::emotion).defaulted(), field("camera", &R::camera).defaulted(),
                 field("angle", &R::angle).defaulted(), field("composition", &R::composition).defaulted(),
                 field("lens", &R::lens).defaulted(), field("lighting", &R::lighting).defaulted(),
                 field("speaker", &R::speaker).defaulted(), field("image_prompt", &R::image_prompt).defaulted(),
                 field("negative_prompt", &R::negative_prompt).defaulted(),
                 field("notes", &R::notes).defaulted().omitted_when_empty(),
                 field("video_prompt", &R::video_prompt).defaulted().omitted_when_empty(),
                 field("point_id", &R::point_id).defaulted().omitted_when_absent(),
                 field("point_index", &R::point_index).defaulted().omitted_when_absent());

namespace quarnelle {

// Every member optional. Texts, when present, must be strings (null is a
// wrong type) and characters a list of strings; point_id and point_index are
// read leniently (lenient_i64_from_value) and never fail. A draft may also be
// an array of its fields in declaration order; fields past its end are absent.
DecodeResult<ShotDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ShotDraft>);

// scene, shot_type, visual_kind, characters, action, dialogue, narration,
// emotion, camera, angle, composition, lens, lighting, speaker, image_prompt,
// negative_prompt always; then notes and video_prompt when not empty, point_id
// and point_index when present. As a tree, or as text for calls that take
// their answer as text.
void to_json(nlohmann::ordered_json& out, const ShotDraft& draft);
void write_json(JsonTextWriter& out, const ShotDraft& draft);

// The integer a loosely typed JSON value stands for: a JSON integer within
// the signed 64-bit range, or a string that is, after trimming Unicode white
// space, a base-10 integer with an optional sign. Anything else (null, flags,
// fractions, numbers out of range, other texts, lists, objects) is none.
std::optional<std::int64_t> lenient_i64_from_value(const nlohmann::ordered_json& value);

}  // namespace quarnelle
