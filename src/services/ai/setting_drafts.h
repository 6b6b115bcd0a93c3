#pragma once
// Filling a work's story bible with AI: extraction reads the characters,
// worldbuilding terms and timeline events out of a piece of novel text;
// suggestion drafts a starter bible from a one-line premise or outline
// summary. Both return a `SettingDraft` exactly as the model answered it (not
// filtered by the kinds asked for, nothing de-duplicated); nothing is stored.
// Blank input is refused before any provider lookup; a writing context or
// chapter list that cannot be read is left out of the prompt.

#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/ai_requests.h"
#include "services/ai/generation_runner.h"
#include "services/chapters/chapter_records.h"
#include "services/story_bible/story_bible_seeds.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

// InvalidInput "没有可提取的正文"; label 设定提取.
// A set `cancel` flag gives the model's request up (Cancelled).
Result<SettingDraft> extract_settings(AppState& state, Clock& clock, const ExtractRequest& request,
                                      CancelFlagView cancel = nullptr);
// InvalidInput "请先提供一句话设定或大纲摘要"; label 设定草稿.
Result<SettingDraft> suggest_settings(AppState& state, Clock& clock, const SettingGenRequest& request,
                                      CancelFlagView cancel = nullptr);

// "\n\n本次只需产出以下类别：角色、…；其余类别一律返回空数组 []。" for the
// recognised kinds in the given order; empty when none is recognised.
std::string kinds_instruction(const std::optional<std::vector<std::string>>& kinds);

// "title | outline" (both trimmed); none when both are blank.
std::optional<std::string> chapter_outline_line(const Chapter& chapter);

}  // namespace quarnelle::ai
