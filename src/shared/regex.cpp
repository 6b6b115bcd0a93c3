/*
 * Compiles a pattern once with PCRE2 and then answers whether it matches somewhere in a subject.
 * `compile` pairs the compiled code with a match context that carries the limits, and both search
 * paths end in `search_with`, which reads that pair and writes its working state to the match data
 * it is handed. `Regex::search` makes fresh match data per call, while a Searcher keeps one block
 * for all its calls.
 */
#include "shared/regex.h"

// Must come before pcre2.h: it maps the unsuffixed pcre2_ names to the 8-bit library, which takes
// UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

namespace quarnelle {
namespace {

// PCRE2 returns a negative length for a code it does not know, so the text then falls back to the
// bare number.
std::string engine_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return fmt::format("PCRE2 error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

bool is_limit_error(int code) {
  return code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT || code == PCRE2_ERROR_HEAPLIMIT;
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

struct Regex::Impl {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
};

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, since destroying the unique_ptr needs its full type.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Result<Regex> Regex::compile(std::string_view pattern, RegexLimits limits) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  auto impl = std::make_unique<Impl>();
  impl->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset, nullptr));
  if (!impl->code) {
    return fail(AppError::invalid_input(
        fmt::format("{} at offset {}", engine_message(error_code), error_offset)));
  }
  impl->context.reset(pcre2_match_context_create(nullptr));
  if (!impl->context) return fail(AppError::custom("PCRE2: out of memory"));
  pcre2_set_match_limit(impl->context.get(), limits.match_limit);
  pcre2_set_depth_limit(impl->context.get(), limits.depth_limit);
  return Regex(std::move(impl));
}

Result<bool> Regex::search(std::string_view subject) const {
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
  if (!data) return fail(AppError::custom("PCRE2: out of memory"));
  return search_with(subject, data.get());
}

struct Regex::Searcher::Data {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match_data;
};

// Keeps the address of the Regex, so moving that Regex breaks the Searcher as surely as destroying
// it: the moved-from object's `impl_` is null.
Regex::Searcher::Searcher(const Regex& regex, std::unique_ptr<Data> data) : regex_(&regex), data_(std::move(data)) {}
Regex::Searcher::Searcher(Searcher&&) noexcept = default;
Regex::Searcher::~Searcher() = default;

Result<bool> Regex::Searcher::search(std::string_view subject) {
  return regex_->search_with(subject, data_->match_data.get());
}

Result<Regex::Searcher> Regex::searcher() const {
  auto data = std::make_unique<Searcher::Data>();
  data->match_data.reset(pcre2_match_data_create(1, nullptr));
  if (!data->match_data) return fail(AppError::custom("PCRE2: out of memory"));
  return Searcher(*this, std::move(data));
}

Result<bool> Regex::search_with(std::string_view subject, void* match_data) const {
  const int rc = pcre2_match(impl_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             0, 0, static_cast<pcre2_match_data*>(match_data), impl_->context.get());
  // Zero is a match too: it means the one-pair match data is too small for the pattern's groups,
  // as when `(a)b` matches and would need two pairs.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (is_limit_error(rc)) {
    return fail(AppError::invalid_input(
        fmt::format("表达式回溯过多，匹配已中止，请简化表达式（{}）", engine_message(rc))));
  }
  return fail(AppError::invalid_input(engine_message(rc)));
}

}  // namespace quarnelle
