#pragma once
// Regular expressions for patterns that come from users: PCRE2 with UTF and
// Unicode properties (`\s` is any Unicode white space, `\d` any Unicode
// decimal digit), case-sensitive, `^` at the start of the subject only.
//
// A user's pattern may backtrack for ever on some subjects; every match runs
// under a match limit and a depth limit, and hitting one is an error, never a
// hang.
//
// Errors: InvalidInput whose text is the engine's description ("missing
// closing parenthesis at offset 1", "match limit exceeded ..."); callers put
// their own prefix in front.
// Thread-safety: a compiled Regex may be used from several threads at once;
// each `search` makes its own match data. A Searcher belongs to one thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

struct RegexLimits {
  // Backtracking steps one search may take.
  std::uint32_t match_limit = 1'000'000;
  // Nesting depth of backtracking one search may reach.
  std::uint32_t depth_limit = 10'000;
};

class Regex {
 public:
  static Result<Regex> compile(std::string_view pattern, RegexLimits limits = {});

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // Whether the pattern matches anywhere in `subject` (which must be UTF-8).
  Result<bool> search(std::string_view subject) const;

  // The same search for a loop over many subjects (the lines of a novel):
  // the match data, and the engine's working memory kept in it, are made
  // once instead of per search. Must not outlive its Regex.
  class Searcher {
   public:
    Searcher(Searcher&&) noexcept;
    ~Searcher();
    Result<bool> search(std::string_view subject);

   private:
    friend class Regex;
    struct Data;
    Searcher(const Regex& regex, std::unique_ptr<Data> data);
    const Regex* regex_;
    std::unique_ptr<Data> data_;
  };
  Result<Searcher> searcher() const;

 private:
  Result<bool> search_with(std::string_view subject, void* match_data) const;
  struct Impl;
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarnelle
