#pragma once
// Bringing one novel in from a text file: the split preview (writes nothing)
// and the import as a new work with one chapter per piece.
// Both read the file whole and decode and cut it a part at a time, so the
// decoded text is never held whole. Thread-safety: the preview runs on the
// caller's thread; the import reads and cuts on a thread of its own while the
// caller's thread writes the pieces already cut, under one holding of the
// database lock that starts once the first piece is cut.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "services/novels/novel_split.h"
#include "shared/app_error.h"

namespace quarnelle {

// Reads the file in any encoding, splits it with the rule and the custom
// pattern, and answers each piece's title and word count. Reading errors (Io)
// and the pattern error pass through; an empty list is a valid answer.
Result<std::vector<ChapterPreview>> preview_novel_split(const std::filesystem::path& path, std::string_view rule,
                                                        const std::optional<std::string>& custom_pattern);

// Creates a work (status "连载中", the title as given, the genre when given)
// with one chapter per piece, in text order, and answers its id. Refuses a
// blank title ("书名不能为空") and a text that splits into nothing
// ("未能切分出任何章节") before writing anything. The work and all its
// chapters are written in one transaction (novel_writer.h): a failure, a crash
// or a full disk part-way leaves nothing of the novel.
Result<std::int64_t> import_novel(AppState& state, std::string_view title, const std::optional<std::string>& genre,
                                  const std::filesystem::path& path, std::string_view rule,
                                  const std::optional<std::string>& custom_pattern);

}  // namespace quarnelle
