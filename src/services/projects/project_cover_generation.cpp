#include "services/projects/project_cover_generation.h"

#include <system_error>

#include <fmt/format.h>

#include "services/providers/image_provider.h"
#include "services/media_tasks/media_file_copy.h"
#include "services/projects/project_service.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "shared/media_folder.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {

std::string project_cover_prompt(const Project& project, const std::optional<std::string>& prompt) {
  if (prompt) {
    const std::string_view own = trim_unicode_whitespace(*prompt);
    if (!own.empty()) return std::string(own);
  }
  std::string text = "竖版小说书籍封面插画";
  if (auto genre = non_empty_trimmed(project.genre)) text += fmt::format("，{}题材", *genre);
  if (auto title = non_empty_trimmed(project.title)) text += fmt::format("，作品《{}》", *title);
  if (auto summary = non_empty_trimmed(project.summary)) text += fmt::format("，{}", *summary);
  text += "，氛围契合、构图精美、高质量插画，画面不含任何文字";
  return text;
}

Result<std::string> generate_project_cover(AppState& state, const std::filesystem::path& data_dir, const Clock& clock,
                                           std::int64_t project_id, const std::optional<std::string>& prompt) {
  const std::string stamp = format_local_time(clock.wall_now(), LocalStampFormat::Compact);
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
  const std::string text = project_cover_prompt(*project, prompt);
  QN_TRY(ImageProviderChoice provider, choose_image_provider(state));
  brenlow::ImageGenRequest request = brenlow::default_image_request();
  request.prompt = text;
  auto picture = brenlow::generate_image(provider.vendor, request);
  if (!picture) return fail(map_media_error(picture.error()));

  const std::string relative =
      media_file_name("project_covers", project_id, stamp, picture->ext.empty() ? "png" : picture->ext);
  QN_CHECK(write_media_file(data_dir, relative, picture->bytes));
  QN_CHECK(set_project_cover_path(state, project_id, relative));
  return relative;
}

}  // namespace quarnelle
