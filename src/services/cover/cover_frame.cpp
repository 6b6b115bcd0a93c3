// Choosing the frame of a video source: the time to take it at, the clip's
// length, and the frame ffmpeg reads at that time.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "services/cover/cover_detail.h"
#include "services/cover/film_cover.h"
#include "services/ffmpeg/child_process.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/ffmpeg/media_probes.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

using cover_detail::path_text;

namespace {

// Accepts a number only when strtod uses up the whole text, so "1.5" passes while "1.2.3" and an
// empty text give none. The copy supplies the terminating zero that strtod needs.
std::optional<double> parse_full_double(std::string_view text) {
  std::string owned(text);
  char* end = nullptr;
  const double value = std::strtod(owned.c_str(), &end);
  if (owned.empty() || end != owned.c_str() + owned.size()) return std::nullopt;
  return value;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// No outcome means that the child never started; otherwise the end of its error output explains
// the failure.
AppError frame_probe_error(const std::optional<ChildOutcome>& outcome, const std::string& start_error) {
  if (!outcome) return AppError::custom(fmt::format("启动 ffmpeg 失败: {}", start_error));
  return AppError::custom(fmt::format("ffmpeg 处理失败:\n{}", stderr_tail(outcome->standard_error, false)));
}

}  // namespace

// Values that are not finite count as absent, as does a duration of zero or less. For a clip of 10
// seconds, no wish gives 5, a wish of 12 gives 10 and a wish of -1 gives 0; with neither value the
// answer is 0.
double cover_frame_time(std::optional<double> wished, std::optional<double> duration) {
  const bool has_duration = duration && std::isfinite(*duration) && *duration > 0;
  const bool has_wish = wished && std::isfinite(*wished);
  if (!has_wish) return has_duration ? *duration / 2 : 0.0;
  if (!has_duration) return std::max(*wished, 0.0);
  return std::clamp(*wished, 0.0, *duration);
}

std::optional<double> probe_media_duration(const std::string& ffmpeg, const fs::path& media) {
  // ffmpeg given an input but no output prints the stream details to standard error and exits with
  // a failure, so the exit status is deliberately not looked at.
  auto outcome = run_child({ffmpeg, {"-hide_banner", "-i", path_text(media)}, std::nullopt}, nullptr);
  if (!outcome) return std::nullopt;
  auto seconds = parse_duration_line(to_valid_utf8(outcome->standard_error));
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
  return seconds;
}

// -ss and -t stand before -i and so apply to the input. The milliseconds are padded to three
// digits: 12345 becomes "12.345" and 5 becomes "0.005".
std::vector<std::string> cover_grab_args(std::uint64_t seek_ms, const fs::path& media, double length) {
  return {"-ss", fmt::format("{}.{:03}", seek_ms / 1000, seek_ms % 1000), "-t", fmt::format("{:.3f}", length), "-i",
          path_text(media)};
}

// "]" white space "n:" digits white space "pts:" -digits white space
// "pts_time:" and a number.
std::vector<double> showinfo_pts_times(std::string_view text) {
  std::vector<double> times;
  std::size_t at = 0;
  // Every "]" is tried as the start of an entry. The search resumes just behind it even after a
  // failed match, so other bracketed log text does no harm.
  while ((at = text.find(']', at)) != std::string_view::npos) {
    std::size_t p = at + 1;
    ++at;
    auto skip_space = [&](bool required) {
      std::size_t start = p;
      while (p < text.size() && is_space(text[p])) ++p;
      return !required || p > start;
    };
    auto literal = [&](std::string_view word) {
      if (text.substr(p, word.size()) != word) return false;
      p += word.size();
      return true;
    };
    auto digits = [&](bool sign) {
      if (sign && p < text.size() && text[p] == '-') ++p;
      std::size_t start = p;
      while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
      return p > start;
    };
    // The helpers move p forward as they succeed, so their order is the grammar; the comma
    // operator drops the result of optional white space. "] n:   3 pts:   1024 pts_time:0.04"
    // yields 0.04.
    if (!skip_space(true) || !literal("n:") || !(skip_space(false), digits(false)) || !skip_space(true) ||
        !literal("pts:") || !(skip_space(false), digits(true)) || !skip_space(true) || !literal("pts_time:")) {
      continue;
    }
    skip_space(false);
    std::size_t start = p;
    if (p < text.size() && text[p] == '-') ++p;
    // Collects number-like characters loosely and leaves the verdict to parse_full_double; an
    // entry without a readable time is not counted.
    while (p < text.size() && ((text[p] >= '0' && text[p] <= '9') || text[p] == '.' || text[p] == 'e' ||
                               text[p] == 'E' || text[p] == '+' || text[p] == '-')) {
      ++p;
    }
    if (auto value = parse_full_double(text.substr(start, p - start))) times.push_back(*value);
  }
  return times;
}

namespace cover_detail {

// The input arguments and the frame number of the frame not later than t.
Result<std::pair<std::vector<std::string>, std::size_t>> pick_video_frame(const std::string& ffmpeg,
                                                                           const CoverVideo& video) {
  const double t = std::isfinite(video.at_secs) ? std::max(video.at_secs, 0.0) : 0.0;
  // Each round starts further back, for clips where the short run-up yields no frame; -1 stands
  // for reading from the start.
  for (double preroll : {0.5, 4.0, 32.0, -1.0}) {
    // For t = 10 the first round seeks to 9500 ms, leaving an offset of 0.5 and an input length of
    // 1 second; the second seeks to 6000 ms with an offset of 4.
    const std::uint64_t seek_ms =
        preroll < 0 ? 0 : static_cast<std::uint64_t>(std::floor(std::max(t - preroll, 0.0) * 1000));
    const double offset = std::max(t - seek_ms / 1000.0, 0.0);
    auto input = cover_grab_args(seek_ms, video.path, offset + 0.5);
    // After a seek only frames up to the offset pass, since times restart near zero there. From
    // the start, max works as an "or" that always lets frame 0 through, even if its time lies
    // after t. The small margin keeps a frame exactly on the target from being lost to rounding,
    // and the escaped commas stay inside the expression.
    const std::string filter = seek_ms > 0 ? fmt::format("select=lte(t\\,{:.6f}),showinfo", offset + 0.0001)
                                           : fmt::format("select=max(eq(n\\,0)\\,lte(t\\,{:.6f})),showinfo", offset + 0.0001);
    std::vector<std::string> args{"-hide_banner"};
    args.insert(args.end(), input.begin(), input.end());
    // Takes the first video stream only and discards the pictures; what counts is the lines
    // showinfo logs.
    args.insert(args.end(), {"-map", "0:v:0", "-vf", filter, "-an", "-f", "null", "-"});
    std::string start_error;
    auto outcome = run_child({ffmpeg, args, std::nullopt}, &start_error);
    if (!outcome || !outcome->success) return fail(frame_probe_error(outcome, start_error));
    const auto frames = showinfo_pts_times(to_valid_utf8(outcome->standard_error)).size();
    // The last frame that passed is the one nearest to t from below: 13 frames give number 12. The
    // number counts from 0 within these input arguments, so the two must be used together.
    if (frames >= 1) return std::pair{input, frames - 1};
    // This round already read from the start, as happens at once for t = 0.3, so a longer pre-roll
    // would only repeat it.
    if (seek_ms == 0) break;
  }
  return fail(AppError::custom("该镜的视频里读不到画面帧（文件可能已损坏），换一镜或改用本地图片"));
}

}  // namespace cover_detail

}  // namespace quarnelle
