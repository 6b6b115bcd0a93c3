#pragma once
// Writing an imported novel: the new work, one chapter per piece in text
// order, and the story bible of its metadata, all in one transaction with
// the chapter insert prepared once. A failure part-way (or a crash, or a full
// disk) leaves nothing behind: no work, no chapter, no bible entry.
//
// Thread-safety: callable from any thread; takes the database lock once, for
// the whole write.

#include <cstdint>
#include <functional>
#include <span>

#include "database/database.h"
#include "services/story_bible/story_bible_seeds.h"
#include "services/novels/novel_split.h"
#include "services/projects/project_input.h"
#include "services/story_bible/bible_draft_store.h"
#include "shared/app_error.h"

namespace quarnelle {

struct WrittenNovel {
  std::int64_t project_id = 0;
  std::int64_t chapters = 0;
  BibleImportResult bible;
};

// `bible` may be null (no story bible). Each chapter's word count is
// `count_words` of its text (taken before the lock); order indexes are 0, 1,
// 2, ... in text order. No pieces: InvalidInput "未能切分出任何章节", nothing
// written.
Result<WrittenNovel> write_new_novel(database::Database& db, const ProjectInput& work,
                                     std::span<const NovelPiece> pieces, const SettingDraft* bible = nullptr);

// Cuts a novel, handing each piece to the sink in text order.
using NovelCutter = std::function<Status(const NovelPieceSink&)>;

// The same write, with the text cut (and its words counted) on a thread of
// its own while the pieces already cut are written, so that a long novel
// costs little more than its inserts. The database is not touched before the
// first piece is cut: an error of `cut` before it, or no piece at all, fails
// as before any write. A later error of `cut` ends the write with that error
// and nothing written.
Result<WrittenNovel> write_new_novel_while_cutting(database::Database& db, const ProjectInput& work,
                                                   const NovelCutter& cut);

}  // namespace quarnelle
