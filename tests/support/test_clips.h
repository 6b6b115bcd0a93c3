#pragma once
// Short clips made by Debian's ffmpeg from its test source, and the damaged
// forms a person meets: a clip copied only halfway, its bytes scrambled.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarnelle::testing {

// H.264 of 64×64 at 10 fps in the container the extension names (.mp4,
// .mov, .mkv; an extension ffmpeg does not know is written as Matroska);
// with `fast_start` an MP4's index goes before its pictures. Answers the
// file's bytes; empty when ffmpeg failed.
std::string make_clip_file(const std::filesystem::path& file, double seconds = 0.5, bool fast_start = false);

// The first half of `clip`.
std::string first_half(std::string_view clip);
// `clip` with `count` bytes from `from` on flipped (XOR 0x5A).
std::string scrambled(std::string clip, std::size_t from, std::size_t count);

}  // namespace quarnelle::testing
