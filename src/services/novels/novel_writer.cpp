#include "services/novels/novel_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "database/transaction.h"
#include "services/chapters/chapters.h"
#include "services/projects/project_queries.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

struct CountedPiece {
  NovelPiece piece;
  std::int64_t words = 0;
};

CountedPiece counted(NovelPiece&& piece) {
  const auto words = static_cast<std::int64_t>(count_words(piece.text));
  return {std::move(piece), words};
}

AppError nothing_cut() { return AppError::invalid_input("未能切分出任何章节"); }

// The next piece to write, or none after the last; its texts stay valid until
// the next call.
struct PieceRef {
  std::string_view title;
  std::string_view text;
  std::int64_t words = 0;
};
using PieceSource = std::function<Result<std::optional<PieceRef>>()>;

Result<WrittenNovel> write_pieces(database::Database& db, const ProjectInput& work, const PieceSource& next_piece,
                                  const SettingDraft* bible) {
  // The first piece is awaited before the database is touched: a reading or
  // pattern error, or a text without any piece, fails as before any write,
  // without waiting for the lock.
  QN_TRY(std::optional<PieceRef> next, next_piece());
  if (!next) return fail(nothing_cut());
  return db.with_lock([&](database::Connection& c) -> Result<WrittenNovel> {
    QN_TRY(database::Transaction transaction,
           database::Transaction::begin(c, database::TransactionBehavior::Immediate));
    WrittenNovel written;
    QN_TRY(written.project_id, insert_project_row(c, work));
    QN_TRY(ChapterInserter chapters, ChapterInserter::prepare(c));
    while (next) {
      QN_CHECK(chapters.insert({.project_id = written.project_id,
                                .volume = {},
                                .title = next->title,
                                .content = next->text,
                                .word_count = next->words,
                                .order_index = written.chapters,
                                .outline = {}}));
      ++written.chapters;
      QN_TRY(next, next_piece());
    }
    if (bible) {
      QN_TRY(written.bible, insert_bible_draft_rows(c, written.project_id, *bible));
    }
    QN_CHECK(transaction.commit());
    return written;
  });
}

// Pieces handed from the cutting thread to the writing one, a few at a time
// so that a long novel is never held twice. The writer takes all waiting
// pieces at once and each side wakes the other only when it waits for it, so
// a novel of thousands of chapters costs a few dozen hand-overs, not one per
// chapter.
class PieceQueue {
 public:
  void push(CountedPiece piece) {
    std::unique_lock lock(mutex_);
    if (pieces_.size() >= kMaxWaiting && !abandoned_) {
      cutter_waits_ = true;
      changed_.wait(lock, [&] { return pieces_.size() < kMaxWaiting || abandoned_; });
      cutter_waits_ = false;
    }
    if (abandoned_) return;
    pieces_.push_back(std::move(piece));
    if (writer_waits_) changed_.notify_all();
  }
  void finish(Status outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    finished_ = true;
    changed_.notify_all();
  }
  // The writer gives up: pieces still coming are dropped.
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  // Moves every waiting piece into `taken` (which the writer has emptied);
  // none after the last, or the cutter's error once every piece before it
  // has been taken.
  Status take_all(std::deque<CountedPiece>& taken) {
    std::unique_lock lock(mutex_);
    if (pieces_.empty() && !finished_) {
      writer_waits_ = true;
      changed_.wait(lock, [&] { return !pieces_.empty() || finished_; });
      writer_waits_ = false;
    }
    if (pieces_.empty()) return outcome_;
    taken.swap(pieces_);
    if (cutter_waits_) changed_.notify_all();
    return {};
  }

 private:
  static constexpr std::size_t kMaxWaiting = 256;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<CountedPiece> pieces_;
  bool cutter_waits_ = false;
  bool writer_waits_ = false;
  bool finished_ = false;
  bool abandoned_ = false;
  Status outcome_;
};

}  // namespace

Result<WrittenNovel> write_new_novel(database::Database& db, const ProjectInput& work,
                                     std::span<const NovelPiece> pieces, const SettingDraft* bible) {
  if (pieces.empty()) return fail(nothing_cut());
  std::vector<std::int64_t> word_counts;
  word_counts.reserve(pieces.size());
  for (const NovelPiece& piece : pieces) word_counts.push_back(static_cast<std::int64_t>(count_words(piece.text)));
  std::size_t at = 0;
  return write_pieces(
      db, work,
      [&]() -> Result<std::optional<PieceRef>> {
        if (at == pieces.size()) return std::optional<PieceRef>();
        const std::size_t i = at++;
        return std::optional<PieceRef>(PieceRef{pieces[i].title, pieces[i].text, word_counts[i]});
      },
      bible);
}

Result<WrittenNovel> write_new_novel_while_cutting(database::Database& db, const ProjectInput& work,
                                                   const NovelCutter& cut) {
  PieceQueue queue;
  std::optional<std::jthread> cutter;
  try {
    cutter.emplace([&] {
      Status outcome;
      try {
        outcome = cut([&](NovelPiece&& piece) { queue.push(counted(std::move(piece))); });
      } catch (const std::exception& error) {
        outcome = fail(AppError::custom(error.what()));
      }
      queue.finish(std::move(outcome));
    });
  } catch (const std::system_error&) {
    // No thread to be had: cut first, then write.
    std::vector<NovelPiece> pieces;
    QN_CHECK(cut([&](NovelPiece&& piece) { pieces.push_back(std::move(piece)); }));
    return write_new_novel(db, work, pieces);
  }
  std::deque<CountedPiece> taken;
  CountedPiece current;
  auto written = write_pieces(
      db, work,
      [&]() -> Result<std::optional<PieceRef>> {
        if (taken.empty()) QN_CHECK(queue.take_all(taken));
        if (taken.empty()) return std::optional<PieceRef>();
        current = std::move(taken.front());
        taken.pop_front();
        return std::optional<PieceRef>(PieceRef{current.piece.title, current.piece.text, current.words});
      },
      nullptr);
  queue.abandon();
  return written;  // the cutter is joined first (declared after the queue)
}

}  // namespace quarnelle
