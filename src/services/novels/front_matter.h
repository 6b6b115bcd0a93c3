#pragma once
// YAML front matter of imported novels and chapter files: a first line that
// is "---" (trailing white space allowed) opens a YAML block that ends at the
// next such line. "\r\n" line ends are read as "\n".
// Thread-safety: pure functions.

#include <optional>
#include <string>
#include <string_view>

#include "services/ai/novel_meta.h"
#include "shared/app_error.h"

namespace quarnelle {

struct FrontMatter {
  // None without a complete block; a blank block gives empty metadata.
  std::optional<NovelMeta> meta;
  // The text after the block with its leading white space removed, or the
  // whole text (line ends normalised) when there is no complete block.
  std::string body;
};

// InvalidInput "front-matter YAML 解析失败: {}" when the block is not valid
// metadata.
Result<FrontMatter> parse_front_matter(std::string_view text);

// Metadata from the YAML text of a meta file or block: blank text gives empty
// metadata; errors are the YAML reader's.
Result<NovelMeta> novel_meta_of_yaml(std::string_view yaml);

}  // namespace quarnelle
