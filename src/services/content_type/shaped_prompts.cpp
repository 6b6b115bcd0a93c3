/*
 * Builds the system and user messages for each kind of request from a table of texts, so the types
 * differ in wording and not in control flow. Every builder picks its system prompt from the table
 * and assembles the user text piece by piece, leaving out optional inputs that are absent or
 * blank. Only the storyboard builder touches the application state, to read the work's art style;
 * the others depend on their arguments alone.
 */
#include "services/content_type/shaped_prompts.h"

#include <fmt/format.h>

#include "services/content_type/novel_prompts.h"
#include "services/content_type/prompt_inputs.h"
#include "shared/unicode.h"

namespace quarnelle::content_type {
namespace {

using ai::make_system_message;
using ai::make_system_pair;
using ai::make_user_message;

// Handed to take_scalar_values, so the limit is meant in Unicode scalar values and not in bytes.
constexpr std::size_t kBlurbExcerptChars = 4000;

// The pattern comes from a table, so fmt checks it only at run time. The value is an argument, so
// braces in a user's text are inserted as they are.
std::string fill(std::string_view pattern, std::string_view value) {
  return fmt::format(fmt::runtime(pattern), value);
}

// The action must match exactly; anything else, an empty action included, gets the general prompt.
std::string_view aid_prompt(const WritingAidPrompts& prompts, std::string_view action) {
  if (action == "续写") return prompts.continue_text;
  if (action == "润色") return prompts.polish;
  if (action == "扩写") return prompts.expand;
  if (action == "卡文") return prompts.unblock;
  return prompts.other;
}

}  // namespace

ChatMessages shaped_topic_messages(const ShapedPromptTexts& texts, const ai::TopicRequest& request) {
  std::string user;
  if (auto idea = present_text(request.idea)) user = fill(texts.idea_line, *idea);
  else user = texts.default_idea_line;
  // Appends one labelled line per value that is present. With the product table, the genre "美妆"
  // adds "品类倾向：美妆", while "不限" adds nothing.
  auto line = [&](std::string_view label, const std::optional<std::string>& value) {
    if (value) user += fmt::format("\n{}：{}", label, *value);
  };
  line(texts.topic_genre_label, present_unless_unlimited(request.genre));
  line(texts.topic_audience_label, present_unless_unlimited(request.audience));
  line(texts.topic_length_label, present_text(request.length));
  line(texts.topic_market_label, present_text(request.market));
  return {make_system_message(fmt::format(fmt::runtime(texts.topic_prompt), topic_count(request))),
          make_user_message(std::move(user))};
}

ChatMessages shaped_outline_messages(const ShapedPromptTexts& texts, const ai::OutlineRequest& request) {
  // Only the exact value "single" selects the single form; an absent mode or any other value means
  // series.
  const bool single = request.content_mode && *request.content_mode == "single";
  // The theme line is written even for a blank premise and then ends after the colon.
  std::string user = fmt::format("{}：{}", single ? texts.outline_theme_label_single : texts.outline_theme_label_series,
                                 trimmed_text(request.premise));
  if (auto genre = present_text(request.genre)) user += fmt::format("\n{}：{}", texts.outline_genre_label, *genre);
  if (auto length = present_text(request.length))
    user += fmt::format("\n{}：{}", single ? texts.outline_length_label_single : texts.outline_length_label_series,
                        *length);
  // A count of 0 is treated like no count. With the product table, a series of 8 adds "期望条数：约 8
  // 条".
  if (request.chapter_count && *request.chapter_count != 0)
    user += fmt::format("\n{}：约 {} {}", single ? texts.outline_count_label_single : texts.outline_count_label_series,
                        *request.chapter_count, single ? texts.outline_unit_single : texts.outline_unit_series);
  return {make_system_pair(single ? texts.outline_prompt_single : texts.outline_prompt_series),
          make_user_message(std::move(user))};
}

ChatMessages shaped_writing_aid_messages(const ShapedPromptTexts& texts, std::string_view action,
                                         std::string_view text, std::string_view extra, std::string_view reference) {
  std::string user;
  // The reference goes in front of the text and ends with a blank line, which keeps the two
  // headings apart.
  if (auto ref = present_text(reference)) user = std::string(texts.aid_reference_heading) + *ref + "\n\n";
  user += texts.aid_text_heading;
  // The author's text goes in untrimmed, unlike the reference and the extra request.
  user += text;
  if (auto request = present_text(extra)) user += "\n\n【额外要求】" + *request;
  return {make_system_pair(aid_prompt(texts.aid_prompts, action)), make_user_message(std::move(user))};
}

ChatMessages shaped_chapter_messages(const ShapedPromptTexts& texts, std::string_view context, std::string_view title,
                                     std::string_view extra) {
  std::string user;
  if (auto ctx = present_text(context)) user = *ctx + "\n\n";
  if (auto name = present_text(title)) user += fill(texts.chapter_task_with_title, *name);
  else user += texts.chapter_task_without_title;
  // Follows the task sentence on the same line, so a table that wants a break has to put it into
  // the text itself.
  user += texts.chapter_outline_line;
  if (auto request = present_text(extra)) user += "\n【额外要求】" + *request;
  return {make_system_pair(texts.chapter_prompt), make_user_message(std::move(user))};
}

ChatMessages shaped_blurb_messages(const ShapedPromptTexts& texts, const Project& project, std::string_view text) {
  const auto title = present_text(project.title);
  const auto genre = present_text(project.genre);
  std::string user = fmt::format(fmt::runtime(texts.blurb_status_line), title.value_or("（未命名）"),
                                 genre.value_or("（未填）"));
  user += texts.blurb_excerpt_heading;
  user += take_scalar_values(text, kBlurbExcerptChars);
  return {make_system_pair(texts.blurb_prompt), make_user_message(std::move(user))};
}

ChatMessages shaped_storyboard_messages(const ShapedPromptTexts& texts, AppState& state,
                                        const ai::StoryboardGenRequest& request, std::string_view text) {
  std::string instruction_line;
  if (auto instruction = present_text(request.instruction)) instruction_line = "\n补充要求：" + *instruction;
  std::string art_style_line;
  // An empty pattern means that the type has no art-style line, so the lookup is skipped
  // altogether.
  if (!texts.storyboard_art_style_line.empty()) {
    if (auto style = project_art_style(state, request.project_id); !style.empty())
      art_style_line = fill(texts.storyboard_art_style_line, style);
  }
  std::string system(texts.storyboard_prompt);
  // Either part may be empty. The instruction line brings its own line break, and the art-style
  // pattern has to bring whatever separator it needs.
  system += texts.art_style_before_instruction ? art_style_line + instruction_line : instruction_line + art_style_line;
  return {make_system_message(std::move(system)),
          make_user_message(fill(texts.storyboard_text_heading, trimmed_text(text)))};
}

}  // namespace quarnelle::content_type
