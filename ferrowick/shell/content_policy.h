#pragma once
// The page's content-security policy with one more origin its media may come
// from (the loopback media listener's), and nothing else changed.
//
// The origin is added to the "media-src" directive; a policy without one
// gains "media-src" with the sources of its "default-src" and the origin (so
// the page may play from exactly what it could before and that origin); a
// policy with neither already lets media come from anywhere and is left as
// it is.
//
// Thread-safety: pure.

#include <string>
#include <string_view>

namespace ferrowick::shell {

std::string with_media_origin(std::string_view policy, std::string_view origin);

}  // namespace ferrowick::shell
