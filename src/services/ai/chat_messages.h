#pragma once
// The small message and text helpers every prompt builder of the AI writing
// tasks uses: one system and one user message per task, an assistant message
// for the repair exchange, and the blank test that counts invisible
// formatting characters as nothing.
//
// All functions are pure and thread-safe.

#include <string>
#include <string_view>
#include <vector>

#include "brenlow/protocol/chat.h"

namespace quarnelle::ai {

using brenlow::ChatMessage;
using ChatMessages = std::vector<ChatMessage>;

ChatMessage make_system_message(std::string content);
ChatMessage make_user_message(std::string content);
ChatMessage make_assistant_message(std::string content);
// A system message holding a copy of a constant text.
ChatMessage make_system_pair(std::string_view content);

// An independent copy, so a conversation can be extended (the repair request)
// without touching the first one.
ChatMessages build_chat_messages(const ChatMessages& messages);

// True when every character is one the matching normaliser drops (white space,
// control and invisible formatting characters); the empty text is blank.
bool text_is_blank(std::string_view text);

// True when an entry equals `text` ignoring the case of ASCII letters.
bool matches_any_pattern(const std::vector<std::string>& patterns, std::string_view text);

}  // namespace quarnelle::ai
