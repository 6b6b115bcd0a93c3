#pragma once
// The statute snapshot: a verbatim excerpt of the advertising law and of the
// enforcement guide on absolute terms, compiled into the program. The lexicon's
// self-check splits it into numbered articles and holds every citation of the
// lexicon against it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::compliance {

enum class ArticleSource { Statute, Guide };

struct Article {
  std::uint32_t number = 0;
  std::string text;  // the article's lines joined by line feeds
};

struct StatuteSnapshot {
  // Everything after the line that holds the "==== 正文开始" marker.
  std::string body;
  std::vector<Article> statute;
  std::vector<Article> guide;
};

struct ArticleRef {
  ArticleSource source = ArticleSource::Statute;
  std::uint32_t number = 0;
  friend bool operator==(const ArticleRef&, const ArticleRef&) = default;
};

// Statute articles start with a line "第<numeral>条…"; after the guide's title
// line, guide items start with "<numeral>、". Other lines continue the current
// article; lines before a source's first article are dropped.
StatuteSnapshot split_statute_snapshot(std::string_view text);

// Chinese numerals made of 一…九 and 十: "九" 9, "十" 10, "十一" 11, "二十八" 28.
// Empty text or any other character: none.
std::optional<std::uint32_t> parse_article_numeral(std::u32string_view numeral);

// Every "第<numeral>条" of `text`, attributed to the statute until "指南" is
// seen, then to the guide until "《广告法》" is seen again.
std::vector<ArticleRef> extract_article_refs(std::string_view text);

// The text of the first article with that source and number.
std::optional<std::string_view> find_article(const StatuteSnapshot& snapshot, ArticleRef ref);

// "《广告法》" or "指南", as messages name a source.
std::string_view article_source_label(ArticleSource source);

}  // namespace quarnelle::compliance
