#include "services/novels/novel_import.h"

#include "services/novels/novel_writer.h"
#include "shared/atomic_file.h"
#include "shared/text_decoding.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// Reads the file and cuts it while it is decoded, a part at a time, so that
// the first pieces are out before the rest of a long text is decoded and the
// whole decoded text is never held.
Status cut_novel_file(const std::filesystem::path& path, std::string_view rule,
                      const std::optional<std::string>& custom_pattern, const NovelPieceSink& sink) {
  QN_TRY(const std::string bytes, read_file_bytes(path));
  QN_TRY(NovelSplitter splitter, NovelSplitter::start(rule, custom_pattern, sink));
  QN_CHECK(decode_text_any_encoding_in_parts(bytes, [&](std::string_view part) { return splitter.feed(part); }));
  return splitter.finish();
}

}  // namespace

Result<std::vector<ChapterPreview>> preview_novel_split(const std::filesystem::path& path, std::string_view rule,
                                                        const std::optional<std::string>& custom_pattern) {
  std::vector<ChapterPreview> previews;
  QN_CHECK(cut_novel_file(path, rule, custom_pattern,
                          [&](NovelPiece&& piece) { previews.push_back(preview_of(piece)); }));
  return previews;
}

Result<std::int64_t> import_novel(AppState& state, std::string_view title, const std::optional<std::string>& genre,
                                  const std::filesystem::path& path, std::string_view rule,
                                  const std::optional<std::string>& custom_pattern) {
  if (is_blank(title)) return fail(AppError::invalid_input("书名不能为空"));
  ProjectInput work;
  work.title = std::string(title);
  work.genre = genre;
  work.status = "连载中";
  QN_TRY(const WrittenNovel written, write_new_novel_while_cutting(state.db, work, [&](const NovelPieceSink& sink) {
           return cut_novel_file(path, rule, custom_pattern, sink);
         }));
  return written.project_id;
}

}  // namespace quarnelle
