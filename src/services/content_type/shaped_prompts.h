#pragma once
// The one shape on which the course, science_video, kids and product tables
// are built: the builders below, filled per type with a table of texts
// (course_prompts.cpp, science_video_prompts.cpp, kids_prompts.cpp,
// product_prompts.cpp). Placeholders "{}" are filled as the comments say.

#include <string_view>

#include "services/content_type/content_type.h"

namespace quarnelle::content_type {

struct WritingAidPrompts {
  std::string_view continue_text;  // "续写"
  std::string_view polish;         // "润色"
  std::string_view expand;         // "扩写"
  std::string_view unblock;        // "卡文"
  std::string_view other;          // any other action
};

struct ShapedPromptTexts {
  // Topics. The prompt's "{}" takes the number of topics.
  std::string_view topic_prompt;
  std::string_view idea_line;          // "{}" the idea
  std::string_view default_idea_line;  // without an idea
  std::string_view topic_genre_label;
  std::string_view topic_audience_label;
  std::string_view topic_length_label;
  std::string_view topic_market_label;

  // Outlines: "single" and series.
  std::string_view outline_prompt_single;
  std::string_view outline_prompt_series;
  std::string_view outline_theme_label_single;
  std::string_view outline_theme_label_series;
  std::string_view outline_genre_label;
  std::string_view outline_length_label_single;
  std::string_view outline_length_label_series;
  std::string_view outline_count_label_single;
  std::string_view outline_count_label_series;
  std::string_view outline_unit_single;
  std::string_view outline_unit_series;

  // Writing aids.
  WritingAidPrompts aid_prompts;
  std::string_view aid_reference_heading;
  std::string_view aid_text_heading;

  // Chapters.
  std::string_view chapter_prompt;
  std::string_view chapter_task_with_title;  // "{}" the title
  std::string_view chapter_task_without_title;
  std::string_view chapter_outline_line;

  // Blurbs. The status line's two "{}" take the title and the genre.
  std::string_view blurb_prompt;
  std::string_view blurb_status_line;
  std::string_view blurb_excerpt_heading;

  // Storyboards. The art-style line's "{}" takes the art style, the text
  // heading's "{}" the text.
  std::string_view storyboard_prompt;
  std::string_view storyboard_art_style_line;  // empty: the type has none
  std::string_view storyboard_text_heading;
  bool art_style_before_instruction = false;
};

ChatMessages shaped_topic_messages(const ShapedPromptTexts& texts, const ai::TopicRequest& request);
ChatMessages shaped_outline_messages(const ShapedPromptTexts& texts, const ai::OutlineRequest& request);
ChatMessages shaped_writing_aid_messages(const ShapedPromptTexts& texts, std::string_view action,
                                         std::string_view text, std::string_view extra, std::string_view reference);
ChatMessages shaped_chapter_messages(const ShapedPromptTexts& texts, std::string_view context, std::string_view title,
                                     std::string_view extra);
ChatMessages shaped_blurb_messages(const ShapedPromptTexts& texts, const Project& project, std::string_view text);
// The system message with the instruction line and the art-style line (read
// from the work; left out when it cannot be read) in the type's order.
ChatMessages shaped_storyboard_messages(const ShapedPromptTexts& texts, AppState& state,
                                        const ai::StoryboardGenRequest& request, std::string_view text);

// The entries of a table, bound to its texts.
template <const ShapedPromptTexts& T>
struct ShapedEntries {
  static ChatMessages topic(const ai::TopicRequest& request) { return shaped_topic_messages(T, request); }
  static ChatMessages outline(const ai::OutlineRequest& request) { return shaped_outline_messages(T, request); }
  static ChatMessages writing_aid(std::string_view action, std::string_view text, std::string_view extra,
                                  std::string_view reference) {
    return shaped_writing_aid_messages(T, action, text, extra, reference);
  }
  static ChatMessages chapter(std::string_view context, std::string_view title, std::string_view extra) {
    return shaped_chapter_messages(T, context, title, extra);
  }
  static ChatMessages blurb(const Project& project, std::string_view text) {
    return shaped_blurb_messages(T, project, text);
  }
  static ChatMessages storyboard(AppState& state, const ai::StoryboardGenRequest& request, std::string_view text) {
    return shaped_storyboard_messages(T, state, request, text);
  }
  static Result<StoryboardPrompt> storyboard_prompt(AppState& state, const ai::StoryboardGenRequest& request,
                                                    std::string_view text) {
    return StoryboardPrompt{storyboard(state, request, text), std::nullopt};
  }
};

extern const ShapedPromptTexts kCoursePrompts;
extern const ShapedPromptTexts kScienceVideoPrompts;
extern const ShapedPromptTexts kKidsPrompts;
extern const ShapedPromptTexts kProductPrompts;

}  // namespace quarnelle::content_type
