/*
 * Reads a novel file as text, splits it into chapters by the given rule and optional custom
 * pattern, and returns previews of the pieces without saving anything itself.
 */
#include "services/io/novel_import.h"

#include "shared/text_decoding.h"

namespace quarnelle {

Result<std::vector<ChapterPreview>> preview_novel_split(const std::filesystem::path& path, std::string_view rule,
                                                        const std::optional<std::string>& custom_pattern) {
  QN_TRY(const std::string text, read_text_file_any_encoding(path));
  QN_TRY(const std::vector<NovelPiece> pieces, split_novel_chapters(text, rule, custom_pattern));
  return previews_of(pieces);
}

}  // namespace quarnelle
