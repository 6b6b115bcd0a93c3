#pragma once
// What the header of an MP4 (ISO base media) file says about the movie,
// read from its `moov` box alone: the movie's duration and timescale, and per
// track the handler type and the frame size. Nothing is decoded.
//
// Thread-safety: pure apart from reading the given file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::jianying {

struct Mp4Track {
  std::string handler;  // "vide", "soun", "sbtl", … (empty without a handler box)
  // From the H.264 sample entry (avc1/avc3) when there is one, else the
  // track header's 16.16 size cut to whole pixels.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Mp4Header {
  std::uint64_t duration = 0;   // in timescale units
  std::uint32_t timescale = 0;  // never 0
  std::vector<Mp4Track> tracks; // in file order
};

// The children of a `moov` box (its payload, without the box header); none
// without a movie header of a non-zero timescale.
std::optional<Mp4Header> parse_mp4_movie_box(std::string_view moov_payload);
// Finds the top-level `moov` box (before or after the media data) and parses
// it; none when the file cannot be read or the header is unusable.
std::optional<Mp4Header> read_mp4_header(const std::filesystem::path& file);

// The movie duration cut to whole milliseconds, in microseconds; saturates
// instead of wrapping for absurd durations.
std::int64_t mp4_duration_us(const Mp4Header& header);

// The first track with handler "vide" and a non-zero frame size.
const Mp4Track* first_video_track(const Mp4Header& header);

}  // namespace quarnelle::jianying
