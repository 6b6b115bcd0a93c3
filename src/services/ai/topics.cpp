#include "services/ai/topics.h"

#include "services/ai/answer_records.h"
#include "services/ai/json_answer.h"
#include "services/content_type/content_type.h"
#include "services/providers/chat_provider.h"
#include "shared/record_json.h"

namespace quarnelle::ai {
namespace {

Result<TopicSuggestion> read_topic(const nlohmann::ordered_json& object, const StrictJsonDocument* document) {
  TopicSuggestion topic;
  QN_CHECK(read_text_field(object, "title", topic.title, document));
  QN_CHECK(read_text_field(object, "genre", topic.genre, document));
  QN_CHECK(read_text_field(object, "audience", topic.audience, document));
  QN_CHECK(read_text_field(object, "logline", topic.logline, document));
  QN_CHECK(read_text_field(object, "selling_point", topic.selling_point, document));
  QN_CHECK(read_text_field(object, "cheat", topic.cheat, document));
  QN_CHECK(read_text_field(object, "edge", topic.edge, document));
  QN_CHECK(read_bool_field(object, "recommended", topic.recommended, document));
  QN_CHECK(read_text_list_field(object, "key_points", topic.key_points, document));
  QN_CHECK(read_text_field(object, "hook", topic.hook, document));
  QN_CHECK(read_text_field(object, "duration", topic.duration, document));
  return topic;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const TopicSuggestion& topic) { write_record_json(out, topic); }

Result<std::vector<TopicSuggestion>> read_topic_suggestions(std::string_view text) {
  return read_answer_array<TopicSuggestion>(text, read_topic);
}

Result<std::vector<TopicSuggestion>> suggest_topics(AppState& state, Clock& clock, const TopicRequest& request,
                                                    CancelFlagView cancel) {
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  const auto& type = content_type::lookup_content_type(request.content_type.value_or("novel"));
  const auto messages = type.topic_messages(request);
  return value_or_cancelled(request_json_answer<std::vector<TopicSuggestion>>(
      clock, provider.config, messages, {"选题", 0.9f, JsonShape::Array, cancel, "选题列表的 JSON 数组"},
      read_topic_suggestions));
}

}  // namespace quarnelle::ai
