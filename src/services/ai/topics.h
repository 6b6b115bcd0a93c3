#pragma once
// Topic ideas before a work exists: the author's inspiration and preferences
// sent with the topic prompt of the chosen content type; one topic marked as
// the recommended pick. Needs no work, stores nothing, records no usage.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/ai_requests.h"
#include "services/ai/generation_runner.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

// The union of what the content types ask for; fields a prompt does not ask
// for stay empty.
struct TopicSuggestion {
  std::string title;
  std::string genre;
  std::string audience;
  std::string logline;
  std::string selling_point;
  std::string cheat;
  std::string edge;
  bool recommended = false;
  std::vector<std::string> key_points;
  std::string hook;
  std::string duration;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::TopicSuggestion, field("title", &R::title), field("genre", &R::genre),
                 field("audience", &R::audience), field("logline", &R::logline),
                 field("selling_point", &R::selling_point), field("cheat", &R::cheat), field("edge", &R::edge),
                 field("recommended", &R::recommended), field("key_points", &R::key_points), field("hook", &R::hook),
                 field("duration", &R::duration));

namespace quarnelle::ai {

// The eleven fields in the order above.
void to_json(nlohmann::ordered_json& out, const TopicSuggestion& topic);

// A JSON array of objects with strict types (texts strings, `recommended` a
// boolean, `key_points` an array of strings; null refused).
Result<std::vector<TopicSuggestion>> read_topic_suggestions(std::string_view text);

// The content type's topic prompt (novel when none is named); label 选题.
// A set `cancel` flag gives the model's request up (Cancelled).
Result<std::vector<TopicSuggestion>> suggest_topics(AppState& state, Clock& clock, const TopicRequest& request,
                                                    CancelFlagView cancel = nullptr);

}  // namespace quarnelle::ai
