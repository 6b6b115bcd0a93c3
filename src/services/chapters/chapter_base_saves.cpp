#include "services/chapters/chapter_base_saves.h"

#include "database/transaction.h"
#include "services/chapters/chapter_queries.h"
#include "services/chapters/chapters.h"
#include "shared/record_json.h"
#include "shared/sha256.h"

namespace quarnelle {
namespace {

// Runs `write` in one transaction with the check of the base: the live
// chapter is read there, and its text compared with the base, so nothing can
// land between the comparison and the write.
template <class Answer, class Write>
Result<Answer> write_on_base(AppState& state, std::int64_t chapter_id, const std::string& base_digest, Write&& write) {
  return state.db.with_lock([&](database::Connection& c) -> Result<Answer> {
    QN_TRY(auto tx, database::Transaction::begin(c, database::TransactionBehavior::Immediate));
    QN_TRY(std::optional<Chapter> stored, load_chapter_row(c, chapter_id));
    if (!stored) return fail(chapter_not_found(chapter_id));
    if (chapter_text_digest(stored->content) != base_digest) return Answer{ChapterConflict{std::move(*stored)}};
    QN_TRY(Answer written, write(c));
    QN_CHECK(tx.commit());
    return written;
  });
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ChapterConflict& conflict) { write_record_json(out, conflict); }

std::string chapter_text_digest(std::string_view content) { return sha256_hex(content); }

Result<ChapterContentSave> save_chapter_content_on_base(AppState& state, std::int64_t chapter_id,
                                                        std::string_view content,
                                                        const std::optional<std::string>& base_digest) {
  if (!base_digest) {
    QN_TRY(std::int64_t words, save_chapter_content(state, chapter_id, content));
    return ChapterContentSave{words};
  }
  return write_on_base<ChapterContentSave>(
      state, chapter_id, *base_digest, [&](database::Connection& c) -> Result<ChapterContentSave> {
        QN_TRY(std::int64_t words, save_chapter_content_row(c, chapter_id, content));
        return ChapterContentSave{words};
      });
}

Result<std::optional<ChapterConflict>> update_chapter_on_base(AppState& state, std::int64_t chapter_id,
                                                              const ChapterInput& input,
                                                              const std::optional<std::string>& base_digest) {
  using Answer = std::optional<ChapterConflict>;
  if (!base_digest) {
    QN_CHECK(update_chapter(state, chapter_id, input));
    return Answer{};
  }
  QN_CHECK(require_chapter_title(input.title));
  return write_on_base<Answer>(state, chapter_id, *base_digest, [&](database::Connection& c) -> Result<Answer> {
    QN_CHECK(update_chapter_row(c, chapter_id, input));
    return Answer{};
  });
}

}  // namespace quarnelle
