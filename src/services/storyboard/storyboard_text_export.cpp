#include "services/storyboard/storyboard_text_export.h"

#include <fmt/format.h>

#include "services/storyboard/shot_queries.h"
#include "shared/atomic_file.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// The labelled values of a shot, in the order both scripts print them; the
// scene is printed elsewhere in plain text.
struct ScriptLine {
  std::string_view label;
  std::string value;
};

std::vector<ScriptLine> script_lines(const StoryboardShot& shot, bool with_scene) {
  std::vector<ScriptLine> lines;
  if (with_scene) lines.push_back({"场景", std::string(trim_unicode_whitespace(shot.scene))});
  lines.push_back({"角色", join_names_cn(shot.characters)});
  lines.push_back({"动作", std::string(trim_unicode_whitespace(shot.action))});
  lines.push_back({"对白", std::string(trim_unicode_whitespace(shot.dialogue))});
  lines.push_back({"旁白", std::string(trim_unicode_whitespace(shot.narration))});
  lines.push_back({"出图提示词", std::string(trim_unicode_whitespace(shot.image_prompt))});
  lines.push_back({"反向提示词", std::string(trim_unicode_whitespace(shot.negative_prompt))});
  return lines;
}

std::string render_markdown(const std::vector<StoryboardShot>& shots) {
  std::string out = "# 分镜脚本\n\n";
  for (const StoryboardShot& shot : shots) {
    const std::string_view shot_type = trim_unicode_whitespace(shot.shot_type);
    out += shot_type.empty() ? fmt::format("## 镜 {}", shot.shot_no)
                             : fmt::format("## 镜 {} · {}", shot.shot_no, shot_type);
    out += "\n\n";
    for (const ScriptLine& line : script_lines(shot, true)) {
      if (!line.value.empty()) out += fmt::format("- **{}**：{}\n", line.label, line.value);
    }
    out += "\n";
  }
  return out;
}

std::string render_plain(const std::vector<StoryboardShot>& shots) {
  std::string out;
  for (const StoryboardShot& shot : shots) {
    out += fmt::format("镜 {}", shot.shot_no);
    const std::string_view shot_type = trim_unicode_whitespace(shot.shot_type);
    if (!shot_type.empty()) out += fmt::format("\u3000[{}]", shot_type);
    const std::string_view scene = trim_unicode_whitespace(shot.scene);
    if (!scene.empty()) out += fmt::format("\u3000{}", scene);
    out += "\n";
    for (const ScriptLine& line : script_lines(shot, false)) {
      if (!line.value.empty()) out += fmt::format("{}：{}\n", line.label, line.value);
    }
    out += "\n";
  }
  return out;
}

Result<std::string> render_json(const std::vector<StoryboardShot>& shots) {
  try {
    return nlohmann::ordered_json(shots).dump(2);
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::json(error.what()));
  }
}

}  // namespace

StoryboardTextFormat storyboard_text_format(std::string_view name) {
  if (name == "json") return StoryboardTextFormat::Json;
  if (name == "md") return StoryboardTextFormat::Markdown;
  return StoryboardTextFormat::Plain;
}

std::string join_names_cn(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    const std::string_view trimmed = trim_unicode_whitespace(name);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += "、";
    out += trimmed;
  }
  return out;
}

Result<std::string> render_storyboard_text(const std::vector<StoryboardShot>& shots, StoryboardTextFormat format) {
  switch (format) {
    case StoryboardTextFormat::Json:
      return render_json(shots);
    case StoryboardTextFormat::Markdown:
      return render_markdown(shots);
    case StoryboardTextFormat::Plain:
      break;
  }
  return render_plain(shots);
}

Status export_storyboard(AppState& state, std::int64_t chapter_id, std::string_view format,
                         const std::filesystem::path& destination) {
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  if (shots.empty()) return fail(AppError::invalid_input("本章还没有分镜，无可导出"));
  QN_TRY(std::string text, render_storyboard_text(shots, storyboard_text_format(format)));
  return write_file_atomically(destination, text);
}

}  // namespace quarnelle
