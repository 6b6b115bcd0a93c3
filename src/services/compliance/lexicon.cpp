/*
 * Builds the lexicon by parsing the document, splitting the snapshot and checking one against the
 * other, where the first failing step ends the load with a text for the user. The process-wide
 * cell keeps that outcome, good or bad, and answers later calls from it.
 */
#include "services/compliance/lexicon.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/compliance/embedded_texts.h"
#include "services/compliance/lexicon_check.h"
#include "services/compliance/lexicon_parse.h"
#include "services/compliance/statute_snapshot.h"

namespace quarnelle::compliance {

std::expected<LexiconDoc, std::string> load_lexicon(std::string_view document_json,
                                                    std::string_view snapshot_text) {
  auto doc = parse_lexicon_document(document_json);
  if (!doc) return std::unexpected(fmt::format("词库 JSON 解析失败：{}", doc.error().text));
  const StatuteSnapshot snapshot = split_statute_snapshot(snapshot_text);
  const std::vector<std::string> messages = check_lexicon(*doc, snapshot);
  if (!messages.empty()) {
    return std::unexpected(fmt::format("内置词库校验失败：{}", fmt::join(messages, "；")));
  }
  return std::move(*doc);
}

std::expected<LexiconDoc, std::string> load_builtin_lexicon() {
  return load_lexicon(embedded::builtin_lexicon_json(), embedded::statute_snapshot_text());
}

Result<const LexiconDoc*> LexiconCell::get() {
  // A failure the loader returns is stored like a document and is not retried; only an exception
  // would leave the flag unset, so that the next call loads again.
  std::call_once(once_, [this] { value_ = loader_(); });
  if (!value_) return fail(AppError::custom(value_.error()));
  return &*value_;
}

Result<const LexiconDoc*> get_builtin_lexicon() {
  // One of the process-wide states the lexicon is allowed: loaded once, never changed.
  static LexiconCell cell(load_builtin_lexicon);
  return cell.get();
}

}  // namespace quarnelle::compliance
