#pragma once
// The outline grammar of `create_chapters_from_outline`: volume lines ("# 卷名",
// or a short line "第…卷…" without a bar) set the current volume; every other
// non-empty line is a chapter "N. 标题 | 章纲" whose leading number and
// separators are dropped. Pure and thread-safe.

#include <string>
#include <string_view>
#include <vector>

namespace quarnelle {

struct OutlineChapter {
  std::string volume;
  std::string title;
  std::string outline;
};

// The chapters of an outline text in their order; lines that give an empty
// title are skipped. An outline of volume lines only gives the empty list.
std::vector<OutlineChapter> parse_chapter_outline(std::string_view outline);

}  // namespace quarnelle
