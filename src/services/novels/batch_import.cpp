#include "services/novels/batch_import.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "services/novels/front_matter.h"
#include "services/novels/novel_folder.h"
#include "services/novels/novel_writer.h"
#include "shared/dir_entries.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/media_path.h"
#include "shared/record_json.h"
#include "shared/text_decoding.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUntitled = "未命名";
constexpr std::string_view kImportedStatus = "已完结";

std::optional<std::string> meta_text(const std::optional<NovelMeta>& meta, std::string NovelMeta::*field) {
  if (!meta) return std::nullopt;
  return non_empty_trimmed((*meta).*field);
}

std::string suggested_title(const std::optional<NovelMeta>& meta, std::string fallback) {
  return meta_text(meta, &NovelMeta::title).value_or(std::move(fallback));
}

// ---- preview ---------------------------------------------------------------

BatchImportUnit preview_file(const std::string& source, std::string_view rule,
                             const std::optional<std::string>& custom) {
  BatchImportUnit unit;
  unit.source = source;
  const std::string fallback = path_stem_text(source).value_or(std::string(kUntitled));
  auto text = read_text_file_any_encoding(source);
  if (!text) {
    unit.suggested_title = fallback;
    unit.warning = "读取失败: " + display_app_error(text.error());
    return unit;
  }
  std::string body;
  if (auto front_matter = parse_front_matter(*text)) {
    unit.meta = std::move(front_matter->meta);
    body = std::move(front_matter->body);
  } else {
    unit.warning = "front-matter 已忽略：" + display_app_error(front_matter.error());
    body = std::move(*text);
  }
  // An invalid pattern is not reported as such here: it splits into nothing.
  if (auto previews = preview_novel_chapters(body, rule, custom)) unit.chapters = std::move(*previews);
  if (unit.chapters.empty() && unit.warning.empty()) unit.warning = "未能切分出章节";
  unit.suggested_title = suggested_title(unit.meta, fallback);
  unit.has_front_matter = unit.meta.has_value();
  return unit;
}

bool is_directory_followed(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The novel folders of one given path: the path itself when it holds chapter
// files, else its subfolders that do, in path order.
std::vector<fs::path> novel_folders_of(const fs::path& path) {
  if (folder_has_markdown_chapters(path)) return {path};
  std::vector<fs::path> folders;
  for (fs::path& folder : list_dir_paths(path)) {
    if (is_directory_followed(folder) && folder_has_markdown_chapters(folder)) folders.push_back(std::move(folder));
  }
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
  return folders;
}

BatchImportUnit preview_folder(const fs::path& folder) {
  BatchImportUnit unit;
  unit.source = path_display_text(folder);
  const std::string fallback = path_name_text(folder).value_or(std::string(kUntitled));
  auto meta = find_meta_file(folder);
  if (!meta) {
    unit.suggested_title = fallback;
    unit.warning = "元数据解析失败：" + display_app_error(meta.error());
    return unit;
  }
  unit.meta = std::move(*meta);
  for (const fs::path& file : list_folder_chapter_files(folder)) {
    // A chapter file that cannot be read is left out without a warning.
    if (auto piece = read_folder_chapter(file)) unit.chapters.push_back(preview_of(*piece));
  }
  if (unit.chapters.empty()) unit.warning = "目录下未找到章节 md";
  unit.suggested_title = suggested_title(unit.meta, fallback);
  unit.has_front_matter = unit.meta.has_value();
  return unit;
}

// ---- import ----------------------------------------------------------------

struct NovelContent {
  std::vector<NovelPiece> pieces;
  std::optional<NovelMeta> meta;
};

Result<NovelContent> read_novel_file(const std::string& source, std::string_view rule,
                                     const std::optional<std::string>& custom) {
  QN_TRY(const std::string text, read_text_file_any_encoding(source));
  QN_TRY(FrontMatter front_matter, parse_front_matter(text));
  QN_TRY(std::vector<NovelPiece> pieces, split_novel_chapters(front_matter.body, rule, custom));
  return NovelContent{std::move(pieces), std::move(front_matter.meta)};
}

Result<NovelContent> read_novel_folder(const fs::path& folder) {
  NovelContent content;
  QN_TRY(content.meta, find_meta_file(folder));
  for (const fs::path& file : list_folder_chapter_files(folder)) {
    QN_TRY(NovelPiece piece, read_folder_chapter(file));
    content.pieces.push_back(std::move(piece));
  }
  return content;
}

std::string work_title(const BatchImportItem& item, const std::optional<NovelMeta>& meta) {
  if (auto title = non_empty_trimmed(item.title.value_or(""))) return *title;
  if (auto title = meta_text(meta, &NovelMeta::title)) return *title;
  const fs::path source(item.source);
  const auto name = is_directory_followed(source) ? path_name_text(source) : path_stem_text(source);
  return name.value_or(std::string(kUntitled));
}

ProjectInput work_input(const BatchImportItem& item, const std::optional<NovelMeta>& meta) {
  ProjectInput input;
  input.title = work_title(item, meta);
  input.genre = non_empty_trimmed(item.genre.value_or(""));
  if (!input.genre) input.genre = meta_text(meta, &NovelMeta::genre);
  input.summary = non_empty_trimmed(item.summary.value_or(""));
  if (!input.summary) input.summary = meta_text(meta, &NovelMeta::summary);
  // A cover outside the accepted media folders is silently not used.
  if (auto cover = meta_text(meta, &NovelMeta::cover); cover && is_allowed_media_path(*cover))
    input.cover_path = std::move(cover);
  input.status = std::string(kImportedStatus);
  return input;
}

bool has_story_bible(const std::optional<NovelMeta>& meta) {
  return meta && (!meta->characters.empty() || !meta->worldbuilding.empty() || !meta->timeline.empty());
}

Result<BatchImportOne> import_item(AppState& state, const BatchImportRequest& request, const BatchImportItem& item) {
  QN_TRY(const NovelContent content, request.mode == BatchImportMode::File
                                         ? read_novel_file(item.source, request.rule, request.custom_regex)
                                         : read_novel_folder(item.source));
  if (content.pieces.empty()) return fail(AppError::invalid_input("未能切分出任何章节"));
  const ProjectInput input = work_input(item, content.meta);
  std::optional<SettingDraft> bible;
  if (has_story_bible(content.meta))
    bible = SettingDraft{content.meta->characters, content.meta->worldbuilding, content.meta->timeline};
  // One transaction: nothing of a failed novel stays, not even in the recycle bin.
  QN_TRY(const WrittenNovel written, write_new_novel(state.db, input, content.pieces, bible ? &*bible : nullptr));
  return BatchImportOne{.source = item.source,
                        .project_id = written.project_id,
                        .title = input.title,
                        .chapters = written.chapters,
                        .characters = written.bible.characters,
                        .worldbuilding = written.bible.worldbuilding,
                        .timeline = written.bible.timeline};
}

}  // namespace

std::vector<BatchImportUnit> batch_import_preview(const std::vector<std::string>& paths, BatchImportMode mode,
                                                  std::string_view rule, const std::optional<std::string>& custom) {
  std::vector<BatchImportUnit> units;
  for (const std::string& path : paths) {
    if (mode == BatchImportMode::File) {
      units.push_back(preview_file(path, rule, custom));
      continue;
    }
    for (const fs::path& folder : novel_folders_of(path)) units.push_back(preview_folder(folder));
  }
  return units;
}

BatchImportResult batch_import(AppState& state, const BatchImportRequest& request) {
  BatchImportResult result;
  for (const BatchImportItem& item : request.items) {
    auto created = import_item(state, request, item);
    if (created) {
      result.created.push_back(std::move(*created));
    } else {
      result.failed.push_back({item.source, item.title.value_or(""), display_app_error(created.error())});
    }
  }
  return result;
}

void to_json(nlohmann::ordered_json& out, const BatchImportUnit& unit) { write_record_json(out, unit); }

void to_json(nlohmann::ordered_json& out, const BatchImportOne& one) { write_record_json(out, one); }

void to_json(nlohmann::ordered_json& out, const BatchImportFail& fail) { write_record_json(out, fail); }

void to_json(nlohmann::ordered_json& out, const BatchImportResult& result) { write_record_json(out, result); }

DecodeResult<BatchImportMode> decode_record(const nlohmann::ordered_json& value, RecordTag<BatchImportMode>) {
  return decode_text_variant<BatchImportMode>(value, "a batch import mode",
                                              {{"file", BatchImportMode::File}, {"folder", BatchImportMode::Folder}});
}

DecodeResult<BatchImportItem> decode_record(const nlohmann::ordered_json& value, RecordTag<BatchImportItem>) {
  return read_record_fields<BatchImportItem>(value);
}

DecodeResult<BatchImportRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<BatchImportRequest>) {
  return read_record_fields<BatchImportRequest>(value);
}

}  // namespace quarnelle
