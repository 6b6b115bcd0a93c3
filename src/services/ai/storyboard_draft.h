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

#include "core/app_handle.h"
#include "core/state.h"
#include "services/ai/ai_requests.h"
#include "services/ai/generation_runner.h"
#include "services/storyboard/storyboard_inputs.h"
#include "shared/app_error.h"
#include "shared/events.h"
#include "shared/progress_events.h"

namespace quarnelle::ai {

// Put into every draft whose negative prompt is blank.
inline constexpr std::string_view kDefaultNegativePrompt =
    "多余手指, 畸形手部, 肢体扭曲, 多肢, 比例失调, 面部崩坏, 文字, 水印, 签名, 低分辨率, 模糊, 噪点, 杂乱背景";

// A JSON array of shot objects (the `ShotDraft` record of the storyboard
// store, its decoder's rules); a key given twice makes it unreadable.
Result<std::vector<ShotDraft>> read_shot_drafts(std::string_view text);

// NotFound "章节 '{}' 不存在"; InvalidInput "本章还没有正文，无法拆分镜" (before
// any provider lookup); NotFound "作品 '{}' 不存在"; the stream's provider
// errors; when the repaired answer is unreadable too, the unreadable-answer
// error of json_answer.h ("分镜解析失败（已修复重试）: 模型的回答不是预期的格式（应为分镜列表的
// JSON 数组）；模型原文: …"). With `events`, progress events are sent (failures
// to send ignored). A set `cancel` flag drops the stream or the repair
// request (Cancelled).
Result<std::vector<ShotDraft>> generate_storyboard(AppState& state, EventSink* events,
                                                   const StoryboardGenRequest& request,
                                                   CancelFlagView cancel = nullptr);
// The same with the handle's events (the command's form).
Result<std::vector<ShotDraft>> generate_storyboard_with_progress(AppHandle& handle, AppState& state,
                                                                 const StoryboardGenRequest& request);

}  // namespace quarnelle::ai
