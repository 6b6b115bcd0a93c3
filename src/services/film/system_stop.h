#pragma once
// A render whose ffmpeg was ended by a signal from outside the program (the
// kernel's out-of-memory killer when many renders or other programs fill
// the memory, a kill from a terminal): the shots and clips are not at
// fault, so the failure names none of them and says what to do instead.
//
// Thread-safety: pure functions.

#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::string_view kFilmStoppedBySystemText =
    "合成被系统中止（可能是内存不足）：素材没有问题，请关掉占用内存较多的程序，或等其他合成结束后再重新合成。";

// Custom kFilmStoppedBySystemText (the signal kept) for an error whose child
// a signal from outside ended; any other error as it is.
AppError explain_system_stop(AppError error);

}  // namespace quarnelle
