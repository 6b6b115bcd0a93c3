/*
 * Gathers one chapter's records, checks and provenance judgements, renders the two texts from them
 * and writes the result as a folder. write_publish_pack has two halves: up to shot_list_csv it
 * loads, judges and renders in memory, and from create_unique_export_dir on it writes.
 * PublishNotesInput fills up step by step in the first half, and PackFiles carries the outcome
 * into fill_pack_folder. Failures travel back as Result values, while export_publish_pack adds the
 * time stamps and the guard against exceptions.
 */
#include "services/jianying/publish_pack.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "shared/json_record_writer.h"
#include "services/chapters/chapter_queries.h"
#include "services/chapters/not_found.h"
#include "services/compliance/compliance_check.h"
#include "services/content_type/content_type.h"
#include "services/export/export_names.h"
#include "services/fact_check/fact_check.h"
#include "services/film/export_copy.h"
#include "services/film/film_tasks.h"
#include "services/jianying/pack_shot_rows.h"
#include "services/jianying/publish_notes.h"
#include "services/jianying/work_cover.h"
#include "services/products/product_queries.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/worker_guard.h"
#include "shared/atomic_file.h"
#include "shared/media_path.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKindWord = "发布清单";

// The newest chapter film (no variant) that finished with a result path.
std::optional<FilmTask> latest_finished_film(std::vector<FilmTask> tasks) {
  // Nothing is sorted here: the first match wins, so "newest" depends on the order in which
  // find_latest_chapter_film delivers the tasks. A done task with a blank path is passed over, so
  // of running, done with a blank path and done with "a.mp4" the third is returned.
  for (auto& task : tasks) {
    if (task.status == "done" && task.result_path && !is_blank(*task.result_path)) return std::move(task);
  }
  return std::nullopt;
}

// The background music's file name, when the work has music that exists.
std::optional<std::string> music_file_name(const fs::path& data_dir, const Project& project) {
  if (!project.bgm_path || is_blank(*project.bgm_path)) return std::nullopt;
  const auto file = resolve_stored_media_path(data_dir, *project.bgm_path, "背景音乐");
  std::error_code ec;
  // Music only adds a name to the notes, so a path that cannot be resolved or a file that is gone
  // yields no name instead of failing the export. The error_code overload reports a file system
  // error without throwing.
  if (!file || !fs::is_regular_file(*file, ec)) return std::nullopt;
  return to_valid_utf8(file->filename().string());
}

// A failed copy or write into the pack folder is reported as an Io error.
AppError as_io_error(AppError error) {
  if (!error.is(AppErrorKind::Io)) error = AppError::io(std::move(error.text));
  return error;
}

struct PackFiles {
  fs::path film;
  std::string film_copy_name;
  std::optional<fs::path> cover;
  std::string notes;
  std::string shot_list;
};

// Writes every file of the pack into `folder`; the written names in order.
Result<std::vector<std::string>> fill_pack_folder(const fs::path& folder, const PackFiles& files) {
  // A name is added only after its file is in place. The first failure returns at once and leaves
  // the earlier files where they are, so the caller has to remove the folder.
  std::vector<std::string> written;
  QN_CHECK(copy_to_export_destination(files.film, folder / files.film_copy_name));
  written.push_back(files.film_copy_name);
  if (files.cover) {
    QN_CHECK(copy_to_export_destination(*files.cover, folder / kCoverCopyName));
    written.emplace_back(kCoverCopyName);
  }
  QN_CHECK(write_file_atomically(folder / kNotesName, files.notes));
  written.emplace_back(kNotesName);
  QN_CHECK(write_file_atomically(folder / kShotListName, files.shot_list));
  written.emplace_back(kShotListName);
  return written;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const AiSummary& summary) {
  JsonRecordWriter(out, 7)
      .add("film_shots", summary.film_shots)
      .add("text", summary.text)
      .add("visual", summary.visual)
      .add("voice", summary.voice)
      .add("any_ai_shots", summary.any_ai_shots)
      .add("pack_notice", kPackNotice)
      .add("ai_label_notice", kAiLabelNotice);
}

void to_json(nlohmann::ordered_json& out, const PublishPackResult& result) { write_record_json(out, result); }

Result<PublishPackResult> write_publish_pack(AppState& state, const fs::path& data_dir, std::int64_t project_id,
                                             std::int64_t chapter_id, const std::string& destination,
                                             const ExportStamps& stamps) {
  // Each with_lock covers a single query, so these reads are no common snapshot: a change made in
  // between can show up in the later ones.
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
  QN_TRY(auto chapter, state.db.with_lock(load_chapter_row, chapter_id));
  // The film, compliance and shot lookups below go by chapter_id alone, so this ownership test is
  // what keeps a chapter from being exported under another work's title and cover.
  if (!chapter || chapter->project_id != project_id) {
    return fail(AppError::not_found(chapter_not_found_text(chapter_id)));
  }
  QN_TRY(auto film_tasks, find_latest_chapter_film(state, chapter_id));
  const std::optional<FilmTask> film = latest_finished_film(std::move(film_tasks));
  if (!film) return fail(AppError::invalid_input("本章还没有成片，请先生成本章成片再导出发布清单"));
  QN_TRY(fs::path film_file, resolve_media_path(data_dir, *film->result_path));
  std::error_code ec;
  // The task row can outlive its file. A missing file ends the export here, with no fallback to an
  // older finished film.
  if (!fs::is_regular_file(film_file, ec)) {
    return fail(AppError::not_found("成片文件不存在（可能已被清理），请重新生成本章成片"));
  }
  QN_TRY(fs::path dest_dir, check_export_destination(destination));

  PublishNotesInput notes;
  notes.binds_product = content_type::lookup_content_type(project->content_type).binds_product;
  // notes.product may still be empty after this; the product compliance check is then skipped and
  // the export goes on.
  if (notes.binds_product && project->product_id) {
    QN_TRY(notes.product, state.db.with_lock(load_product_row, *project->product_id));
  }

  using compliance::ComplianceScope;
  ComplianceScope chapter_scope;
  chapter_scope.kind = compliance::ScopeKind::Chapter;
  chapter_scope.id = chapter_id;
  QN_TRY(notes.chapter_compliance, compliance::run_compliance_check(state.db, chapter_scope, false));
  if (notes.product) {
    ComplianceScope product_scope;
    product_scope.kind = compliance::ScopeKind::Product;
    product_scope.id = notes.product->id;
    product_scope.project_id = project_id;
    QN_TRY(notes.product_compliance, compliance::run_compliance_check(state.db, product_scope, false));
  }
  if (notes.binds_product) {
    QN_TRY(notes.facts, fact_check::run_fact_check(state.db, chapter_scope));
  } else {
    // Every claim is reported without product data, whatever product id the
    // work still carries.
    QN_TRY(auto gathered, fact_check::gather_fact_texts(state.db, chapter_scope));
    gathered.product.reset();
    notes.facts = fact_check::build_fact_report(gathered);
  }

  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  // Shots were loaded by chapter alone, so rows carrying another work's id are dropped before they
  // can reach the shot list or the counts.
  std::erase_if(shots, [&](const StoryboardShot& shot) { return shot.project_id != project_id; });
  QN_TRY(auto shot_rows, build_pack_shot_rows(state, data_dir, *film, shots));

  PublishPackResult result;
  notes.cover = select_work_cover(data_dir, project_id);
  // notes.cover holds either a reason text or a WorkCover. Without a cover the pack is still
  // written, one file shorter.
  if (const auto* reason = std::get_if<std::string>(&notes.cover)) {
    result.notices.push_back(fmt::format("未生成封面：{}（说明文件里已写明）", *reason));
  }
  notes.work_title = project->title;
  notes.chapter_title = chapter->title;
  notes.export_time = stamps.time_text;
  notes.film_copy_name = film_copy_name(film_file);
  notes.film_time = film->updated_at;
  // Has to run before the next line, which moves the rows out of shot_rows.
  notes.participation = summarize_ai_participation(shot_rows.rows);
  notes.rows = std::move(shot_rows.rows);
  notes.materials = std::move(shot_rows.materials);
  notes.music_name = music_file_name(data_dir, *project);

  PackFiles files;
  files.film = film_file;
  files.film_copy_name = notes.film_copy_name;
  if (const auto* cover = std::get_if<WorkCover>(&notes.cover)) files.cover = cover->file;
  files.notes = publish_notes_text(notes);
  files.shot_list = shot_list_csv(notes.rows);

  QN_TRY(fs::path folder,
         create_unique_export_dir(dest_dir,
                                  export_folder_name(sanitize_title_or_untitled(project->title), kKindWord, stamps)));
  auto written = fill_pack_folder(folder, files);
  if (!written) {
    fs::remove_all(folder, ec);  // best effort: the write error is what the user needs to see
    return fail(as_io_error(std::move(written).error()));
  }

  // nlohmann::json by default throws when it dumps a string that is not valid UTF-8, so the path
  // is converted before it goes into the result.
  result.dir = to_valid_utf8(folder.string());
  result.files = std::move(*written);
  result.ai_summary = AiSummary{notes.participation};
  return result;
}

Result<PublishPackResult> export_publish_pack(AppState& state, const fs::path& data_dir, const Clock& clock,
                                              std::int64_t project_id, std::int64_t chapter_id,
                                              const std::string& destination) {
  // The folder name and the notes both take their time from this one value, so they agree even if
  // the clock ticks over during a long copy.
  const ExportStamps stamps = make_export_stamps(clock.wall_now());
  return run_guarded("发布清单导出任务异常终止：{}",
                     [&] { return write_publish_pack(state, data_dir, project_id, chapter_id, destination, stamps); });
}

}  // namespace quarnelle
