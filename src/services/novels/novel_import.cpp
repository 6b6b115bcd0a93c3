#include "services/novels/novel_import.h"

#include "services/chapters/chapters.h"
#include "services/projects/project_service.h"
#include "shared/text_decoding.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<std::vector<ChapterPreview>> preview_novel_split(const std::filesystem::path& path, std::string_view rule,
                                                        const std::optional<std::string>& custom_pattern) {
  QN_TRY(const std::string text, read_text_file_any_encoding(path));
  return preview_novel_chapters(text, rule, custom_pattern);
}

Result<std::int64_t> import_novel(AppState& state, std::string_view title, const std::optional<std::string>& genre,
                                  const std::filesystem::path& path, std::string_view rule,
                                  const std::optional<std::string>& custom_pattern) {
  if (is_blank(title)) return fail(AppError::invalid_input("书名不能为空"));
  QN_TRY(const std::string text, read_text_file_any_encoding(path));
  QN_TRY(const std::vector<NovelPiece> pieces, split_novel_chapters(text, rule, custom_pattern));
  if (pieces.empty()) return fail(AppError::invalid_input("未能切分出任何章节"));

  ProjectInput work;
  work.title = std::string(title);
  work.genre = genre;
  work.status = "连载中";
  QN_TRY(const std::int64_t project_id, insert_project(state, work));
  for (const NovelPiece& piece : pieces) {
    ChapterInput chapter;
    chapter.project_id = project_id;
    chapter.title = piece.title;
    chapter.content = piece.text;
    QN_CHECK(insert_chapter(state, chapter, static_cast<std::int64_t>(count_words(piece.text))));
  }
  return project_id;
}

}  // namespace quarnelle
