/*
 * Collects the database rows of one work into a ProjectPackage and writes them as a ZIP file, a
 * deflated manifest first and the media files after it. gather_project_package fills the lists in
 * an order where later ones are filtered by earlier ones: chapters decide which variants stay, and
 * variants decide which film tasks stay. package_media_paths then derives the files to pack from
 * those lists alone, so a record left out of the package brings no media along. The public
 * functions add the timestamp and the wording for a full disk.
 */
#include "services/project_package/package_export.h"

#include <cerrno>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "services/chapters/chapter_queries.h"
#include "services/compliance/compliance_ignores.h"
#include "services/film/film_queries.h"
#include "services/media_tasks/media_tasks.h"
#include "services/products/product_queries.h"
#include "services/project_package/package_queries.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/story_bible/story_bible_queries.h"
#include "services/storyboard/shot_queries.h"
#include "shared/input_file.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/time_format.h"
#include "shared/unicode.h"
#include "shared/zip_writer.h"

namespace quarnelle {
namespace {

constexpr std::size_t kCopyBlock = 8192;

// A path of nothing but whitespace counts as no result, the same as a missing one.
bool has_result_file(const std::optional<std::string>& result_path) {
  return result_path && !trim_unicode_whitespace(*result_path).empty();
}

// Copies from offset 0 until a read gives 0 bytes, so memory use stays at one block whatever the
// file's size. The caller must have started the entry.
Status copy_file_into_entry(const InputFile& input, ZipWriter& zip) {
  char block[kCopyBlock];
  for (std::uint64_t offset = 0;;) {
    QN_TRY(const std::size_t got, input.read_at(offset, block, sizeof block));
    if (got == 0) return {};
    offset += got;
    // A write error of another kind is turned into Io with its text and cause kept, so a failed
    // write reaches the caller as one kind.
    if (auto written = zip.write(std::string_view(block, got)); !written)
      return fail(written.error().kind == AppErrorKind::Io
                      ? written.error()
                      : AppError::io(display_app_error(written.error())).because(written.error().cause));
  }
}

// The media file opened for reading; none when there is no regular file to
// pack (missing, or a folder, FIFO or device in its place, which is refused on
// its descriptor without waiting).
Result<std::optional<InputFile>> open_media_file(const std::filesystem::path& file) {
  auto input = InputFile::try_open(file, kNoFileSizeCap);
  if (input) return std::optional<InputFile>(std::move(*input));
  const InputFileRefusal& refusal = input.error();
  // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
  const bool absent = refusal.kind == InputFileRefusal::Kind::System &&
                      (refusal.error_number == ENOENT || refusal.error_number == ENOTDIR);
  if (absent || refusal.kind == InputFileRefusal::Kind::NotRegular || refusal.kind == InputFileRefusal::Kind::Folder)
    return std::optional<InputFile>();
  // Other failures, such as a denied permission, end the export instead of leaving the file out
  // unnoticed.
  return fail(refusal.to_error(file));
}

Status write_media_entries(const ProjectPackage& package, const std::filesystem::path& data_dir, ZipWriter& zip) {
  const auto log = module_logger("quarnelle_lib::services::io_package");
  std::unordered_set<std::string> written;
  for (const std::string& stored : package_media_paths(package)) {
    // Duplicates are told by the stored text, not by the resolved file: a picture used as cover
    // and as shot image under one path is packed once.
    if (trim_unicode_whitespace(stored).empty() || written.contains(stored)) continue;
    auto resolved = resolve_media_path(data_dir, stored);
    if (!resolved) {
      log->warn("工程包：媒体路径 {} 不在媒体产物目录内，已跳过（{}）", stored, display_app_error(resolved.error()));
      continue;
    }
    // Opened before the entry is started, so that a missing file leaves no empty entry in the
    // archive.
    QN_TRY(const std::optional<InputFile> input, open_media_file(*resolved));
    if (!input) continue;
    if (auto started = zip.start_entry(media_entry_name(stored), ZipCompression::Stored); !started)
      return fail(AppError::custom(fmt::format("写入媒体失败: {}", display_app_error(started.error())))
                      .because(started.error().cause));
    QN_CHECK(copy_file_into_entry(*input, zip));
    // Noted only after a complete copy; a path that was skipped is looked at again if it comes up
    // a second time.
    written.insert(stored);
  }
  return {};
}

}  // namespace

Result<ProjectPackage> gather_project_package(AppState& state, std::int64_t project_id, bool include_media,
                                              const std::string& exported_at) {
  ProjectPackage package;
  package.format = std::string(kPackageFormat);
  package.version = kPackageVersion;
  package.exported_at = exported_at;
  package.include_media = include_media;

  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  // Checked before the other loaders run, since their lists would mean nothing without the work.
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
  package.project = std::move(*project);
  QN_TRY(package.chapters, state.db.with_lock(load_project_chapters, project_id));
  QN_TRY(package.characters, state.db.with_lock(load_project_characters, project_id));
  QN_TRY(package.worldbuilding, state.db.with_lock(load_project_worldbuilding, project_id));
  QN_TRY(package.timeline, state.db.with_lock(load_project_timeline, project_id));

  // The ids of the chapters in the package, against which the variants are checked.
  std::unordered_set<std::int64_t> chapter_ids;
  for (const Chapter& chapter : package.chapters) chapter_ids.insert(chapter.id);
  QN_TRY(auto variants, state.db.with_lock(load_project_film_variants, project_id));
  std::unordered_set<std::int64_t> variant_ids;
  for (FilmVariant& variant : variants) {
    // A variant of a chapter that was not loaded is dropped, so that no variant in the package
    // points to a chapter it lacks.
    if (!chapter_ids.contains(variant.chapter_id)) continue;
    variant_ids.insert(variant.id);
    package.film_variants.push_back(std::move(variant));
  }

  for (const Chapter& chapter : package.chapters) {
    QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter.id));
    for (StoryboardShot& shot : shots) package.storyboard_shots.push_back(std::move(shot));
    QN_TRY(auto media_tasks, list_chapter_media_tasks(state, chapter.id));
    // Only tasks with a result are packed; one still without a file has nothing to hand over.
    for (MediaTask& task : media_tasks)
      if (has_result_file(task.result_path)) package.media_tasks.push_back(std::move(task));
    QN_TRY(auto film_tasks, state.db.with_lock(list_chapter_film_tasks, chapter.id));
    // A film task without a variant stays, while one that names a variant stays only if that
    // variant was kept above: with variants 3 and 4 kept, a task of variant 7 is dropped.
    for (FilmTask& task : film_tasks)
      if (has_result_file(task.result_path) && (!task.variant_id || variant_ids.contains(*task.variant_id)))
        package.film_tasks.push_back(std::move(task));
  }
  // Runs once the shot list is complete, so the images follow the order of the shots in the
  // package.
  for (const StoryboardShot& shot : package.storyboard_shots) {
    QN_TRY(auto images, state.db.with_lock(load_shot_images, shot.id));
    for (ShotImage& image : images) package.shot_images.push_back(std::move(image));
  }
  if (package.project.product_id) {
    QN_TRY(auto product, state.db.with_lock(load_product_row, *package.project.product_id));
    // A product id whose row is gone is no error: the package then carries neither product nor
    // points.
    if (product) {
      QN_TRY(package.product_points, state.db.with_lock(load_product_points, product->id));
      package.products.push_back(std::move(*product));
    }
  }
  QN_TRY(package.compliance_ignores, state.db.with_lock(compliance::load_compliance_ignores, project_id));
  return package;
}

std::vector<std::string> package_media_paths(const ProjectPackage& package) {
  std::vector<std::string> paths;
  // Without media the list is empty, and the archive holds the manifest alone.
  if (!package.include_media) return paths;
  if (package.project.cover_path) paths.push_back(*package.project.cover_path);
  for (const Character& character : package.characters)
    if (character.ref_image_path) paths.push_back(*character.ref_image_path);
  for (const StoryboardShot& shot : package.storyboard_shots)
    if (shot.image_path) paths.push_back(*shot.image_path);
  for (const ShotImage& image : package.shot_images) paths.push_back(image.path);
  for (const MediaTask& task : package.media_tasks)
    if (task.result_path) paths.push_back(*task.result_path);
  for (const FilmTask& task : package.film_tasks)
    if (task.result_path) paths.push_back(*task.result_path);
  // The path comes out of the variant's params; a variant that yields none adds nothing.
  for (const FilmVariant& variant : package.film_variants)
    if (auto own = variant_bgm_file_path(variant.params)) paths.push_back(std::move(*own));
  // The work's own music travels with it, whether or not a variant plays it.
  if (package.project.bgm_path)
    if (auto music = non_empty_trimmed(*package.project.bgm_path)) paths.push_back(std::move(*music));
  return paths;
}

namespace {

// The steps depend on their order: the records are gathered before the destination is touched, so
// an unknown work fails without creating an archive, and the manifest is written before the media.
Status write_project_package(AppState& state, const std::filesystem::path& data_dir, std::int64_t project_id,
                             const std::string& destination, bool include_media, const std::string& exported_at) {
  QN_TRY(ProjectPackage package, gather_project_package(state, project_id, include_media, exported_at));
  QN_TRY(ZipWriter zip, ZipWriter::create(destination, ZipTimestamps::Utc));
  if (auto started = zip.start_entry(kManifestEntryName, ZipCompression::Deflate); !started)
    return fail(AppError::custom(fmt::format("写入 manifest 失败: {}", display_app_error(started.error())))
                    .because(started.error().cause));
  // The whole manifest is built in memory and written in one call.
  QN_TRY(std::string manifest, write_package_manifest(package));
  if (auto written = zip.write(manifest); !written)
    return fail(written.error().kind == AppErrorKind::Io
                    ? written.error()
                    : AppError::io(display_app_error(written.error())).because(written.error().cause));
  QN_CHECK(write_media_entries(package, data_dir, zip));
  // Has to come last: a return before this point drops the writer unfinished, and the export does
  // not take the destination's place.
  if (auto finished = zip.finish(); !finished)
    return fail(AppError::custom(fmt::format("完成 zip 失败: {}", display_app_error(finished.error())))
                    .because(finished.error().cause));
  return {};
}

}  // namespace

Status export_project_package(AppState& state, const std::filesystem::path& data_dir, std::int64_t project_id,
                              const std::string& destination, bool include_media, const std::string& exported_at) {
  auto written = write_project_package(state, data_dir, project_id, destination, include_media, exported_at);
  if (written) return {};
  // The text promises that the earlier file is intact, which holds only as long as the writer
  // replaces the destination at finish() and not before.
  return fail(explain_disk_full(
      std::move(written).error(),
      "工程包没有导出（目标位置原有的文件保持原样，没有留下写了一半的文件）：请清理磁盘或换一个有空间的位置后重新导出"));
}

Status export_project_package_now(AppState& state, const std::filesystem::path& data_dir, std::int64_t project_id,
                                  const std::string& destination, bool include_media) {
  // The stamp is taken once, before the records are read, so it tells when the export began.
  return export_project_package(state, data_dir, project_id, destination, include_media,
                                format_local_now(LocalStampFormat::DateTime));
}

}  // namespace quarnelle
