#pragma once
// The built-in advertising-law lexicon: a JSON document and a statute snapshot
// compiled into the program, parsed and self-checked once per process.
//
// Every compliance operation reaches the lexicon through get_builtin_lexicon.
// When the document fails to parse or the self-check fails, every call returns
// the same failure for the life of the process; there is no partial lexicon.

#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "shared/app_error.h"
#include "services/compliance/lexicon_types.h"

namespace quarnelle::compliance {

// Parses `document_json`, splits `snapshot_text` and runs the self-check.
// Failure texts: "词库 JSON 解析失败：{reader's description}" or
// "内置词库校验失败：{every message joined by '；'}".
std::expected<LexiconDoc, std::string> load_lexicon(std::string_view document_json,
                                                    std::string_view snapshot_text);

// load_lexicon over the compiled-in document and snapshot.
std::expected<LexiconDoc, std::string> load_builtin_lexicon();

// A cell that runs its loader at most once, even under concurrent first calls
// (the others wait), and then hands out the stored document or failure.
class LexiconCell {
 public:
  using Loader = std::function<std::expected<LexiconDoc, std::string>()>;
  explicit LexiconCell(Loader loader) : loader_(std::move(loader)) {}

  // The shared, immutable document (never null), or a Custom error carrying a
  // fresh copy of the stored failure text.
  Result<const LexiconDoc*> get();

 private:
  Loader loader_;
  std::once_flag once_;
  std::expected<LexiconDoc, std::string> value_ = std::unexpected(std::string());
};

// The process-wide built-in lexicon. Thread-safe; the first call loads it.
Result<const LexiconDoc*> get_builtin_lexicon();

}  // namespace quarnelle::compliance
