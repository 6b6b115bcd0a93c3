#include "services/chapters/chapter_text_replace.h"

#include "database/transaction.h"
#include "services/chapters/chapter_versions.h"
#include "services/chapters/chapters.h"

namespace quarnelle {

Result<std::int64_t> replace_chapter_content_keeping_version(AppState& state, std::int64_t chapter_id,
                                                             std::string_view source, std::string_view content) {
  return state.db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
    QN_TRY(auto tx, database::Transaction::begin(c, database::TransactionBehavior::Immediate));
    QN_CHECK(snapshot_chapter_row(c, chapter_id, source));
    QN_TRY(std::int64_t words, save_chapter_content_row(c, chapter_id, content));
    QN_CHECK(tx.commit());
    return words;
  });
}

}  // namespace quarnelle
