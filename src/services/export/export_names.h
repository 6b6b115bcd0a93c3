#pragma once
// Names that exports give to the folders and files they write from titles of
// works, chapters and variants. The rules do not depend on the system the
// program runs on: a name that is safe on Windows is safe everywhere, so a
// folder copied to another machine keeps its name.
//
// Thread-safety: pure functions.

#include <string>
#include <string_view>

namespace quarnelle {

inline constexpr std::string_view kUntitledWorkName = "未命名作品";
inline constexpr std::string_view kUntitledChapterName = "未命名章节";
inline constexpr std::string_view kUntitledVariantName = "变体";

// A name usable as one folder or file name: the control characters U+0000 to
// U+001F and U+007F to U+009F and the characters " * / : < > ? \ | become
// "_"; trimmed; cut to 40 characters; trailing dots and ASCII spaces removed;
// leading white space trimmed again. Empty then: `fallback` as it is. A
// reserved device name (the part before the first ".", its trailing white
// space trimmed and upper-cased, is CON, PRN, AUX, NUL, COM1..COM9 or
// LPT1..LPT9) gets a "_" in front, so the result may be 41 characters long.
std::string sanitize_windows_file_name(std::string_view name, std::string_view fallback);

// sanitize_windows_file_name with the fallback "未命名作品".
std::string sanitize_title_or_untitled(std::string_view title);

// A cover picture the film tools generated: "cover_", at least one character
// of ASCII digits and "_", then ".png" (case-sensitive; the name only).
bool is_cover_file_name(std::string_view file_name);

}  // namespace quarnelle
