#include "services/novels/novel_import.h"

#include "services/novels/novel_writer.h"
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

  ProjectInput work;
  work.title = std::string(title);
  work.genre = genre;
  work.status = "连载中";
  QN_TRY(const WrittenNovel written, write_new_novel_while_cutting(state.db, work, [&](const NovelPieceSink& sink) {
           return split_novel_chapters_into(text, rule, custom_pattern, sink);
         }));
  return written.project_id;
}

}  // namespace quarnelle
