#pragma once
// Media for the JianYing draft tests: clips of exact container durations made
// by Debian's ffmpeg, WAV voice-overs of exact lengths, pictures, MP4 boxes
// made by hand, and stand-ins for ffmpeg that fail in chosen ways.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fixture_files.h"

namespace quarnelle::testing {

// `value` as `width` big-endian bytes.
std::string be_bytes(std::uint64_t value, std::size_t width);
// An MP4 box: 32-bit size, type, payload.
std::string mp4_box(std::string_view type, std::string_view payload);
// A movie header box of either version.
std::string movie_header(std::uint32_t timescale, std::uint64_t duration, bool version1 = false);
// A version 0 track header stating width × height (16.16 fixed point).
std::string track_header(std::uint32_t width, std::uint32_t height);
// A track box: its header, its handler and, when given, an H.264 sample entry
// of that size.
std::string track(std::string_view handler, std::uint32_t tkhd_w, std::uint32_t tkhd_h,
                  std::optional<std::pair<std::uint32_t, std::uint32_t>> avc1 = std::nullopt);

// An H.264 clip of ffmpeg's test pattern, `fps` frames a second, exactly
// `seconds` long in its MP4 header (choose fps so that it is whole frames).
void make_clip(const std::filesystem::path& file, int width, int height, int fps, double seconds,
               std::initializer_list<const char*> extra_args = {});
// A mono 16-bit 8 kHz WAV of exactly `milliseconds` (silence).
void make_wav(const std::filesystem::path& file, int milliseconds);
// A PNG of one colour.
void make_png(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height);
// A PNG with an animation control chunk before its data.
void make_animated_png(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height);

// An executable shell script standing in for ffmpeg: it appends its
// arguments (one line per run) to `log` and then runs `body`.
void write_fake_ffmpeg(const std::filesystem::path& program, const std::filesystem::path& log, std::string_view body);
// The lines `write_fake_ffmpeg` logged.
std::vector<std::string> logged_runs(const std::filesystem::path& log);

}  // namespace quarnelle::testing
