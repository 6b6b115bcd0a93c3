#include "services/ffmpeg/media_probes.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

#include "services/ffmpeg/child_process.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace {

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

std::optional<double> parse_decimal(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A run of digits at `at`; its length (0 when none).
std::size_t digit_run(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - at;
}

// "[SAR n:d DAR a:b]" at `at`, after optional white space: n and d.
std::optional<std::pair<std::string_view, std::string_view>> sar_at(std::string_view text, std::size_t at) {
  while (at < text.size() && is_separator_space(text[at])) ++at;
  std::string_view rest = text.substr(at);
  if (!rest.starts_with("[SAR ")) return std::nullopt;
  std::size_t pos = 5;
  auto num_len = digit_run(rest, pos);
  if (num_len == 0 || pos + num_len >= rest.size() || rest[pos + num_len] != ':') return std::nullopt;
  std::string_view num = rest.substr(pos, num_len);
  pos += num_len + 1;
  auto den_len = digit_run(rest, pos);
  if (den_len == 0) return std::nullopt;
  std::string_view den = rest.substr(pos, den_len);
  pos += den_len;
  if (rest.substr(pos, 5) != " DAR ") return std::nullopt;
  pos += 5;
  auto a = digit_run(rest, pos);
  if (a == 0 || pos + a >= rest.size() || rest[pos + a] != ':') return std::nullopt;
  pos += a + 1;
  auto b = digit_run(rest, pos);
  if (b == 0 || pos + b >= rest.size() || rest[pos + b] != ']') return std::nullopt;
  return std::pair{num, den};
}

// The pattern [,\s](\d{1,5})x(\d{1,5})(?:[\s,]|$)(?:\s*\[SAR (\d+):(\d+) DAR \d+:\d+\])?
// scanned by hand: its digit runs cannot backtrack into a shorter match, so a
// run must be 1 to 5 digits followed by what the pattern wants next.
std::optional<VideoGeometry> scan_geometry(std::string_view text) {
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (text[start] != ',' && !is_separator_space(text[start])) continue;
    std::size_t pos = start + 1;
    auto w_len = digit_run(text, pos);
    if (w_len == 0 || w_len > 5 || pos + w_len >= text.size() || text[pos + w_len] != 'x') continue;
    std::string_view w = text.substr(pos, w_len);
    pos += w_len + 1;
    auto h_len = digit_run(text, pos);
    if (h_len == 0 || h_len > 5) continue;
    std::string_view h = text.substr(pos, h_len);
    pos += h_len;
    if (pos < text.size()) {
      if (text[pos] != ',' && !is_separator_space(text[pos])) continue;
      ++pos;
    }
    VideoGeometry geometry;
    auto width = parse_u32(w);
    auto height = parse_u32(h);
    if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
    geometry.width = *width;
    geometry.height = *height;
    if (auto sar = sar_at(text, pos)) {
      geometry.sar_num = parse_u32(sar->first).value_or(1);
      geometry.sar_den = parse_u32(sar->second).value_or(1);
    }
    return geometry;
  }
  return std::nullopt;
}

// The first "Stream #…: Video:" line's text after ": Video:".
std::optional<std::string_view> first_video_line(std::string_view diagnostics) {
  std::string_view rest = diagnostics;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    auto video = line.find(": Video:");
    if (line.find("Stream #") == std::string_view::npos || video == std::string_view::npos) continue;
    return line.substr(video + 8);
  }
  return std::nullopt;
}

// The items of a stream description, split at the commas outside brackets.
std::vector<std::string_view> top_level_items(std::string_view text) {
  std::vector<std::string_view> items;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      items.push_back(trim(text.substr(start, at - start)));
      start = at + 1;
    }
  }
  items.push_back(trim(text.substr(start)));
  return items;
}

std::optional<std::string> run_for_diagnostics(const std::string& ffmpeg, FfmpegArgs args) {
  auto outcome = run_child({ffmpeg, std::move(args), std::nullopt}, nullptr);
  if (!outcome) return std::nullopt;
  return to_valid_utf8(outcome->standard_error);
}

}  // namespace

std::optional<double> parse_duration_line(std::string_view diagnostics) {
  auto at = diagnostics.find("Duration:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = diagnostics.substr(at + 9);
  rest = trim(rest.substr(0, rest.find(',')));
  auto first = rest.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = rest.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto hours = parse_decimal(rest.substr(0, first));
  auto minutes = parse_decimal(rest.substr(first + 1, second - first - 1));
  auto seconds = parse_decimal(rest.substr(second + 1));
  if (!hours || !minutes || !seconds) return std::nullopt;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

std::optional<VideoGeometry> parse_video_geometry(std::string_view diagnostics) {
  auto line = first_video_line(diagnostics);
  if (!line) return std::nullopt;
  return scan_geometry(*line);
}

std::optional<VideoColour> parse_video_colour(std::string_view diagnostics) {
  auto line = first_video_line(diagnostics);
  if (!line) return std::nullopt;
  const auto items = top_level_items(*line);
  if (items.size() < 2) return std::nullopt;
  const std::string_view item = items[1];
  VideoColour colour;
  const auto open = item.find('(');
  colour.pixel_format = std::string(trim(item.substr(0, open)));
  if (open == std::string_view::npos) return colour;
  const auto close = item.rfind(')');
  std::string_view details = item.substr(
      open + 1, close == std::string_view::npos || close < open ? std::string_view::npos : close - open - 1);
  while (!details.empty()) {
    const auto comma = details.find(',');
    const std::string_view token = trim(details.substr(0, comma));
    details = comma == std::string_view::npos ? std::string_view{} : details.substr(comma + 1);
    if (token == "tv" || token == "pc") {
      colour.range = std::string(token);
    } else if (colour.matrix.empty()) {
      // "bt709", or matrix/primaries/transfer when they differ.
      const std::string_view matrix = token.substr(0, token.find('/'));
      if (matrix == "bt709") colour.matrix = "bt709";
    }
  }
  return colour;
}

bool is_bt709_limited(const VideoColour& colour) {
  const std::string_view format = colour.pixel_format;
  return format.starts_with("yuv") && !format.starts_with("yuvj") && colour.matrix == "bt709" && colour.range != "pc";
}

std::optional<double> probe_clip_duration(const std::string& ffmpeg, const std::filesystem::path& file) {
  auto diagnostics = run_for_diagnostics(ffmpeg, {"-hide_banner", "-i", ffmpeg_path_arg(file), "-f", "null", "-"});
  if (!diagnostics) return std::nullopt;
  return parse_duration_line(*diagnostics);
}

Status validate_video_file(const std::string& ffmpeg, const std::filesystem::path& file) {
  return run_ffmpeg_with_timeout(
      ffmpeg,
      {"-hide_banner", "-v", "error", "-xerror", "-i", ffmpeg_path_arg(file), "-frames:v", "1", "-f", "null", "-"},
      std::chrono::seconds(30));
}

std::optional<VideoGeometry> probe_video_geometry(const std::string& ffmpeg, const std::filesystem::path& file) {
  return probe_video_stream(ffmpeg, file).geometry;
}

VideoStreamFacts probe_video_stream(const std::string& ffmpeg, const std::filesystem::path& file) {
  auto diagnostics = run_for_diagnostics(ffmpeg, {"-hide_banner", "-i", ffmpeg_path_arg(file)});
  if (!diagnostics) return {};
  return {parse_video_geometry(*diagnostics), parse_video_colour(*diagnostics)};
}

FfmpegArgs render_still_clip(const std::filesystem::path& image, const std::filesystem::path& output, double seconds) {
  double frames = std::round(seconds * 30.0);
  long long d = frames < 1 ? 1 : static_cast<long long>(frames);
  return {"-y",
          "-loop",
          "1",
          "-i",
          ffmpeg_path_arg(image),
          "-t",
          fmt::format("{:.3f}", seconds),
          "-r",
          "30",
          "-vf",
          fmt::format("scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,"
                      "zoompan=z='min(zoom+0.0006,1.12)':d={}:s=1080x1920:fps={},format=yuv420p",
                      d, 30),
          "-c:v",
          "libx264",
          "-pix_fmt",
          "yuv420p",
          "-preset",
          "veryfast",
          ffmpeg_path_arg(output)};
}

double default_still_secs(std::string_view shot_type) {
  return shot_type.find("远") != std::string_view::npos || shot_type.find("全") != std::string_view::npos ? 3.5 : 2.5;
}

}  // namespace quarnelle
