#pragma once
// What the media scheme answers to one request, decided apart from WebKit:
// the file is looked up in the asset scope, opened without waiting and
// checked on its descriptor (input_file.h: a FIFO or device in a media folder
// is refused at once, never waited for on the main loop), and the Range
// header read as byte_range.h says.
//
// Thread-safety: pure apart from opening the file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ferrowick/shell/asset_scope.h"
#include "shared/input_file.h"

namespace ferrowick::shell {

struct MediaAnswer {
  enum class Refusal { None, OutsideScope, Unreadable };
  Refusal refusal = Refusal::None;
  std::string reason;  // for a refusal: what went wrong, for the log and the error
  int status = 200;    // 200, 206 or 416
  // The file and the part of it that is the body (none for 416).
  std::optional<quarnelle::InputFile> file;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  // Content-Length, and Content-Range for 206 and 416.
  std::vector<std::pair<std::string, std::string>> headers;
};

// `path`: the absolute path the request names (percent-decoding done);
// `range`: the request's Range header, if any.
MediaAnswer answer_media_request(const AssetScope& scope, const std::string& path,
                                 std::optional<std::string_view> range);

}  // namespace ferrowick::shell
