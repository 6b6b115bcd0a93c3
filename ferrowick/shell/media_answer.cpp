#include "ferrowick/shell/media_answer.h"

#include <fmt/format.h>

#include "ferrowick/shell/byte_range.h"

namespace ferrowick::shell {

MediaAnswer answer_media_request(const AssetScope& scope, const std::string& path,
                                 std::optional<std::string_view> range) {
  MediaAnswer answer;
  const auto resolved = path.empty() ? std::nullopt : scope.resolve(path);
  if (!resolved) {
    answer.refusal = MediaAnswer::Refusal::OutsideScope;
    answer.reason = "path not allowed by the asset scope";
    return answer;
  }
  // The canonical path has no link left in it; one swapped in since is refused.
  auto opened = quarnelle::InputFile::open(*resolved, quarnelle::kNoFileSizeCap, quarnelle::InputFile::Links::Refuse);
  if (!opened) {
    answer.refusal = MediaAnswer::Refusal::Unreadable;
    answer.reason = opened.error().text;
    return answer;
  }
  const std::uint64_t size = opened->size();
  const RangeAnswer part = answer_range_header(range, size);
  switch (part.kind) {
    case RangeAnswer::Kind::WholeFile:
      answer.status = 200;
      answer.length = size;
      answer.headers.emplace_back("Content-Length", std::to_string(answer.length));
      break;
    case RangeAnswer::Kind::Partial:
      answer.status = 206;
      answer.first = part.range.first;
      answer.length = part.range.length();
      answer.headers.emplace_back("Content-Length", std::to_string(answer.length));
      answer.headers.emplace_back("Content-Range",
                                  fmt::format("bytes {}-{}/{}", part.range.first, part.range.last, size));
      break;
    case RangeAnswer::Kind::Unsatisfiable:
      answer.status = 416;
      answer.headers.emplace_back("Content-Length", "0");
      answer.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      return answer;
  }
  answer.file = std::move(*opened);
  return answer;
}

}  // namespace ferrowick::shell
