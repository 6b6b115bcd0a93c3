/*
 * Loads a work and its chapters from the database, renders them in the chosen format and puts the
 * result at the destination. Markdown and plain text are built whole in memory and written in one
 * call, while the archive is filled entry by entry through the zip writer. Failures on either path
 * return through export_novel, which passes them to the disk-full explanation.
 */
#include "services/novels/novel_export.h"

#include <fmt/format.h>

#include "core/state.h"
#include "services/chapters/chapter_queries.h"
#include "services/projects/project_queries.h"
#include "services/story_bible/story_bible_queries.h"
#include "shared/atomic_file.h"
#include "shared/zip_writer.h"

namespace quarnelle {
namespace {

using ojson = nlohmann::ordered_json;

std::vector<StoredChapterText> stored_texts(const std::vector<Chapter>& chapters) {
  std::vector<StoredChapterText> texts;
  texts.reserve(chapters.size());
  for (const Chapter& chapter : chapters) texts.push_back({chapter.title, chapter.content});
  return texts;
}

// The story bible as the archive carries it: the work's texts and its live
// characters, worldbuilding terms and timeline events.
Result<std::string> story_bible_json(AppState& state, const Project& project) {
  QN_TRY(const std::vector<Character> characters, state.db.with_lock(load_project_characters, project.id));
  QN_TRY(const std::vector<Worldbuilding> worldbuilding, state.db.with_lock(load_project_worldbuilding, project.id));
  QN_TRY(const std::vector<Timeline> timeline, state.db.with_lock(load_project_timeline, project.id));
  // The ordered JSON type keeps the insertion order below in the written file.
  ojson bible = ojson::object();
  bible["project"] = ojson::object();
  bible["project"]["title"] = project.title;
  bible["project"]["genre"] = project.genre;
  bible["project"]["summary"] = project.summary;
  bible["characters"] = characters;
  bible["worldbuilding"] = worldbuilding;
  bible["timeline"] = timeline;
  // dump throws on text that is not valid UTF-8; the catch turns this into a Json error, so the
  // caller sees a failed Result like any other.
  try {
    return bible.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::json(error.what()));
  }
}

// Puts the failed step before the message and carries the cause along, so the new error still
// holds it when export_novel passes it to explain_disk_full.
AppError zip_failure(std::string_view step, const AppError& error) {
  return AppError::custom(fmt::format("{}: {}", step, error.text)).because(error.cause);
}

// The order matters: each start_entry opens the entry that the next write fills, and finish comes
// last, once both texts are in.
Status write_archive(AppState& state, const Project& project, const std::vector<Chapter>& chapters,
                     const std::filesystem::path& destination) {
  QN_TRY(ZipWriter zip, ZipWriter::create(destination));
  if (auto started = zip.start_entry("正文.txt"); !started) return fail(zip_failure("写入 zip 失败", started.error()));
  QN_CHECK(zip.write(render_archive_text(stored_texts(chapters))));
  QN_TRY(const std::string bible, story_bible_json(state, project));
  if (auto started = zip.start_entry("story-bible.json"); !started)
    return fail(zip_failure("写入 zip 失败", started.error()));
  QN_CHECK(zip.write(bible));
  if (auto finished = zip.finish(); !finished) return fail(zip_failure("完成 zip 失败", finished.error()));
  return {};
}

Status write_novel(AppState& state, std::int64_t project_id, std::string_view format,
                   const std::filesystem::path& destination, const ExportOptions& options) {
  // Looked up before the destination is touched, so an unknown work creates no file.
  QN_TRY(const std::optional<Project> project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found("作品不存在"));
  QN_TRY(const std::vector<Chapter> chapters, state.db.with_lock(load_project_chapters, project_id));
  if (format == "zip") return write_archive(state, *project, chapters, destination);
  const std::vector<ExportEntry> entries = build_export_entries(stored_texts(chapters), options);
  const std::string document = format == "md" ? render_markdown_novel(project->title, entries, options)
                                              : render_plain_text_novel(entries, options);
  return write_file_atomically(destination, document);
}

}  // namespace

Status export_novel(AppState& state, std::int64_t project_id, std::string_view format,
                    const std::filesystem::path& destination, const ExportOptions& options) {
  // Every format goes through this one call, so a format added to write_novel gets the disk-full
  // handling without further code.
  auto written = write_novel(state, project_id, format, destination, options);
  if (written) return {};
  return fail(explain_disk_full(
      std::move(written).error(),
      "小说没有导出（目标位置原有的文件保持原样，没有留下写了一半的文件）：请清理磁盘或换一个有空间的位置后重新导出"));
}

}  // namespace quarnelle
