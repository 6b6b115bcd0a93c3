#include "services/ai/writing_context.h"

#include <fmt/format.h>

#include "services/usage/token_estimate.h"
#include "services/chapters/chapters.h"
#include "services/text_rules/text_chars.h"
#include "services/projects/project_queries.h"
#include "services/chapters/chapter_queries.h"
#include "services/story_bible/story_bible_queries.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::uint64_t kSoftTokenLimit = 8000;
constexpr std::size_t kStyleSampleLimit = 1500;

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// "- 林夜（主角）：一句话｜性格 冷静；标签 剑修/孤僻\n"
std::string character_line(const Character& c) {
  std::string line = "- " + trimmed(c.name);
  if (auto role = trimmed(c.role); !role.empty()) line += "（" + role + "）";
  if (auto one_liner = trimmed(c.one_liner); !one_liner.empty()) line += "：" + one_liner;
  std::vector<std::string> parts;
  auto add = [&](std::string_view label, std::string_view value) {
    auto text = trimmed(value);
    if (!text.empty()) parts.push_back(fmt::format("{} {}", label, text));
  };
  add("性格", c.personality);
  add("外貌", c.appearance);
  add("关系", c.relations);
  if (!c.traits.empty()) add("标签", fmt::format("{}", fmt::join(c.traits, "/")));
  add("备注", c.notes);
  if (!parts.empty()) line += fmt::format("｜{}", fmt::join(parts, "；"));
  return line + "\n";
}

std::string world_line(const Worldbuilding& w) {
  std::string line = "- " + trimmed(w.term);
  if (auto category = trimmed(w.category); !category.empty()) line += "（" + category + "）";
  if (auto description = trimmed(w.description); !description.empty()) line += "：" + description;
  return line + "\n";
}

Result<std::string> story_bible_sheets(AppState& state, std::int64_t project_id, std::size_t budget) {
  std::string text;
  QN_TRY(auto characters, state.db.with_lock(load_project_characters, project_id));
  if (!characters.empty()) {
    text += "【设定集·角色】\n";
    for (std::size_t i = 0; i < characters.size() && i < budget; ++i) text += character_line(characters[i]);
  }
  QN_TRY(auto terms, state.db.with_lock(load_project_worldbuilding, project_id));
  if (!terms.empty()) {
    text += "【设定集·世界观】\n";
    for (std::size_t i = 0; i < terms.size() && i < budget; ++i) text += world_line(terms[i]);
  }
  QN_TRY(auto events, state.db.with_lock(load_project_timeline, project_id));
  if (!events.empty()) {
    text += "【设定集·时间线】\n";
    for (std::size_t i = 0; i < events.size() && i < budget; ++i)
      text += fmt::format("- {}：{}\n", trimmed(events[i].time_label), trimmed(events[i].event));
  }
  return std::string(trim_end_unicode_whitespace(text));
}

// The end of `content` that fits `budget` tokens, counted from the last
// character backwards, behind "……"; the whole text when it fits.
std::string chapter_ending(std::string_view content, std::uint32_t budget) {
  if (budget == 0) return {};
  if (estimate_tokens(content) <= budget) return std::string(content);
  const std::u32string chars = compliance::decode_utf8(content);
  const std::uint64_t limit = std::uint64_t{budget} * 4;  // in quarters of a token
  std::uint64_t used = 0;
  std::size_t start = chars.size();
  while (start > 0) {
    const std::uint64_t next = used + token_quarters(chars[start - 1]);
    if (next > limit) break;
    used = next;
    --start;
  }
  return "……" + compliance::encode_utf8(std::u32string_view(chars).substr(start));
}

Result<std::optional<std::string>> preceding_section(AppState& state, const ContextOptions& options) {
  QN_TRY(auto chapters, state.db.with_lock(load_project_chapters, options.project_id));
  std::size_t current = chapters.size();
  if (options.chapter_id) {
    for (std::size_t i = 0; i < chapters.size(); ++i) {
      if (chapters[i].id == *options.chapter_id) {
        current = i;
        break;
      }
    }
  }
  if (current == 0) return std::optional<std::string>{};
  std::string section = "【前文脉络】";
  if (current > 1) {
    section += "\n";
    for (std::size_t i = 0; i + 1 < current; ++i) {
      auto title = trimmed(chapters[i].title);
      auto summary = trimmed(chapters[i].summary);
      section += summary.empty() ? fmt::format("{}. {}\n", i + 1, title)
                                 : fmt::format("{}. {} — {}\n", i + 1, title, summary);
    }
  }
  const Chapter& previous = chapters[current - 1];
  const auto title = trimmed(previous.title);
  if (auto ending = trimmed(chapter_ending(previous.content, options.preceding_budget)); !ending.empty())
    return std::optional<std::string>{section + fmt::format("上一章「{}」结尾：\n{}", title, ending)};
  if (auto summary = trimmed(previous.summary); !summary.empty())
    return std::optional<std::string>{section + fmt::format("上一章「{}」摘要：{}", title, summary)};
  if (auto outline = trimmed(previous.outline); !outline.empty())
    return std::optional<std::string>{section + fmt::format("上一章「{}」章纲：{}", title, outline)};
  return std::optional<std::string>{};
}

}  // namespace

ContextOptions chapter_context_options(std::int64_t project_id, std::optional<std::int64_t> chapter_id) {
  return {chapter_id, project_id, 1800, 12, true, true};
}

ContextOptions bible_context_options(std::int64_t project_id, std::uint32_t settings_budget) {
  return {std::nullopt, project_id, 0, settings_budget, false, false};
}

Result<std::string> build_writing_context(AppState& state, const ContextOptions& options) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, options.project_id));
  if (!project) return std::string();
  std::vector<std::string> sections;
  std::string header = fmt::format("【作品】《{}》", trimmed(project->title));
  if (auto genre = trimmed(project->genre); !genre.empty()) header += " · " + genre;
  if (auto summary = trimmed(project->summary); !summary.empty()) header += "\n简介：" + summary;
  sections.push_back(std::move(header));

  if (options.settings_budget > 0) {
    QN_TRY(auto sheets, story_bible_sheets(state, options.project_id, options.settings_budget));
    if (!sheets.empty()) sections.push_back(std::move(sheets));
  }
  if (options.include_preceding) {
    QN_TRY(auto preceding, preceding_section(state, options));
    if (preceding) sections.push_back(std::move(*preceding));
  }
  if (options.include_chapter_outline && options.chapter_id) {
    QN_TRY(auto chapter, state.db.with_lock(load_chapter_row, *options.chapter_id));
    if (chapter) {
      if (auto outline = trimmed(chapter->outline); !outline.empty()) sections.push_back("【本章章纲】" + outline);
    }
  }
  std::string context = fmt::format("{}", fmt::join(sections, "\n\n"));
  if (const auto tokens = estimate_tokens(context); tokens > kSoftTokenLimit) {
    module_logger("quarnelle_lib::services::ai")
        ->warn("组装上下文约 {} tokens，超过软上限 {}（作品 {}）；如频繁出现可调小 settings_budget / preceding_budget",
               tokens, kSoftTokenLimit, options.project_id);
  }
  return context;
}

std::string writing_context_or_empty(AppState& state, const ContextOptions& options) {
  auto context = build_writing_context(state, options);
  return context ? std::move(*context) : std::string();
}

std::string cut_head_tail(std::string_view text, std::size_t limit) {
  if (count_scalar_values(text) <= limit) return std::string(text);
  const std::u32string chars = compliance::decode_utf8(text);
  const std::size_t head = 2 * limit / 3;
  const std::size_t tail = limit - head;
  std::u32string_view all(chars);
  return compliance::encode_utf8(all.substr(0, head)) + "\n……（中间略）……\n" +
         compliance::encode_utf8(all.substr(all.size() - tail));
}

WritingStyle load_project_writing_style(AppState& state, std::int64_t project_id) {
  auto project = state.db.with_lock(load_project_row, project_id);
  if (!project || !*project) return {};
  return {trimmed((*project)->style_prompt), trimmed((*project)->style_sample)};
}

void append_writing_style(ChatMessages& messages, std::string_view style_prompt, std::string_view style_sample) {
  const auto prompt = trim_unicode_whitespace(style_prompt);
  const auto sample = trim_unicode_whitespace(style_sample);
  if ((prompt.empty() && sample.empty()) || messages.empty() || messages.front().role != "system") return;
  std::string& content = messages.front().content;
  if (!prompt.empty())
    content += fmt::format("\n\n【本作品写作风格】{}\n（在不违反上述规则的前提下，全篇文风遵循此要求。）", prompt);
  if (!sample.empty()) {
    std::string cut(take_scalar_values(sample, kStyleSampleLimit));
    if (cut.size() < sample.size()) cut += "…";
    content += fmt::format(
        "\n\n【本作品文风样本】以下是本作品期望的文风范例，请模仿其句式节奏、用词习惯与叙述语气；只学文风，不要照搬其中的人物、情节或具体内容：\n---\n{}\n---",
        cut);
  }
}

}  // namespace quarnelle::ai
