#pragma once
// The text spoken over a shot. Thread-safety: pure.

#include <string>
#include <string_view>

namespace quarnelle {

// Both texts trimmed of Unicode white space, the blank ones left out, the rest
// joined by one line feed, `first` before `second`. Callers pass a shot's
// narration first and its dialogue second.
std::string shot_speech_text(std::string_view first, std::string_view second);

}  // namespace quarnelle
