#include "services/ai/chat_messages.h"

#include <algorithm>

#include "services/text_rules/normalize.h"
#include "shared/ascii.h"

namespace quarnelle::ai {

ChatMessage make_system_message(std::string content) { return {"system", std::move(content)}; }
ChatMessage make_user_message(std::string content) { return {"user", std::move(content)}; }
ChatMessage make_assistant_message(std::string content) { return {"assistant", std::move(content)}; }
ChatMessage make_system_pair(std::string_view content) { return {"system", std::string(content)}; }

ChatMessages build_chat_messages(const ChatMessages& messages) { return messages; }

bool text_is_blank(std::string_view text) { return compliance::is_blank_for_match(text); }

bool matches_any_pattern(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return equals_ignoring_ascii_case(pattern, text); });
}

}  // namespace quarnelle::ai
