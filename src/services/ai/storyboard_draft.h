#pragma once
// Storyboard drafting: the text of one chapter (a novel chapter, a free
// work's creative brief, a product work's voice-over script) turned into
// proposed shots by a streamed chat request, with the content type's prompt.
// While the answer streams, `ai://storyboard-progress` {chapterId, shots,
// done} tells the front end how many shots are written; an unreadable answer
// costs one repair request. The drafts are not stored here.
//
// Thread-safety: one run per call; database reads take the lock per row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "services/ai/ai_requests.h"
#include "shared/app_error.h"
#include "shared/events.h"

namespace quarnelle::ai {

inline constexpr std::string_view kStoryboardProgressEvent = "ai://storyboard-progress";

// Put into every draft whose negative prompt is blank.
inline constexpr std::string_view kDefaultNegativePrompt =
    "多余手指, 畸形手部, 肢体扭曲, 多肢, 比例失调, 面部崩坏, 文字, 水印, 签名, 低分辨率, 模糊, 噪点, 杂乱背景";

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
// The sixteen fields scene … negative_prompt always; notes and video_prompt
// when not empty; point_id and point_index when set.
void to_json(nlohmann::ordered_json& out, const ShotDraft& draft);

// A JSON array of shot objects: texts must be strings and `characters` an
// array of strings when present; `point_id`/`point_index` take an integer or a
// decimal string and are left absent for any other value.
Result<std::vector<ShotDraft>> read_shot_drafts(std::string_view text);

// NotFound "章节 '{}' 不存在"; InvalidInput "本章还没有正文，无法拆分镜" (before
// any provider lookup); NotFound "作品 '{}' 不存在"; the stream's provider
// errors; Custom "分镜解析失败（已修复重试）: {}". With `events`, progress events
// are sent (failures to send ignored).
Result<std::vector<ShotDraft>> generate_storyboard(AppState& state, EventSink* events,
                                                   const StoryboardGenRequest& request);

}  // namespace quarnelle::ai
