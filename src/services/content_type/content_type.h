#pragma once
// The content-type registry: whatever differs between the kinds of work
// (novel, science_video, product, course, kids, free) lives in one constant
// table per type, looked up by the work's `content_type` key. The AI tasks
// never branch on the key; they look the table up and call its entry.
//
// Every message entry answers exactly two messages, system then user. The
// prompt builders trim every text input and treat a text that is blank after
// trimming as absent (an absent text contributes neither its label nor a
// separator); the text given to `writing_aid_messages` is used unchanged.
// Only the storyboard entries read the database (the art style, the writing
// context, the bound product), and none of them reports a failure: a record
// that cannot be read counts as absent.
//
// Thread-safety: the tables are immutable; every entry may be called from any
// thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "services/ai/ai_requests.h"
#include "services/ai/chat_messages.h"
#include "services/projects/project_records.h"
#include "shared/app_error.h"

namespace quarnelle::content_type {

using ai::ChatMessages;

// Where the shot pictures of a type come from.
enum class VisualSource : std::uint8_t { AiImages = 0, Footage = 1, Mixed = 2 };

struct StoryboardPrompt {
  ChatMessages messages;
  // Product works with a bound product only: the ids of its enabled selling
  // points in the order the prompt numbers them from 1.
  std::optional<std::vector<std::int64_t>> point_ids;
};

struct ContentType {
  std::string_view content_key;
  ChatMessages (*topic_messages)(const ai::TopicRequest& request);
  ChatMessages (*outline_messages)(const ai::OutlineRequest& request);
  // action, text (unchanged), extra request, reference (empty = absent)
  ChatMessages (*writing_aid_messages)(std::string_view action, std::string_view text, std::string_view extra,
                                       std::string_view reference);
  // writing context, chapter title, extra request (empty = absent)
  ChatMessages (*chapter_messages)(std::string_view context, std::string_view title, std::string_view extra);
  // the work and the text of its chapters
  ChatMessages (*blurb_messages)(const Project& project, std::string_view text);
  ChatMessages (*storyboard_messages)(AppState& state, const ai::StoryboardGenRequest& request, std::string_view text);
  Result<StoryboardPrompt> (*storyboard_prompt)(AppState& state, const ai::StoryboardGenRequest& request,
                                                std::string_view text);
  bool has_story_bible = false;
  bool has_image_generation = false;
  bool novel_flag = false;
  VisualSource visual_source = VisualSource::AiImages;
  bool binds_product = false;
};

// The six tables: novel, science_video, product, course, kids, free. The
// page's capability table is written from them (the catalogue generator).
std::span<const ContentType* const> all_content_types();

// Compares the key byte for byte with each table's key; anything else (empty,
// differently spelled) gives the novel table. Never fails.
const ContentType& lookup_content_type(std::string_view key);

// The number of topics a topic prompt asks for: `count`, else 4; 0 becomes 1,
// above 8 becomes 8.
std::uint32_t topic_count(const ai::TopicRequest& request);

}  // namespace quarnelle::content_type
