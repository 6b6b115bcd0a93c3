#include "services/cover/film_cover.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

#include "database/settings_store.h"
#include "services/export/export_names.h"
#include "services/ffmpeg/child_process.h"
#include "services/ffmpeg/ffmpeg_install.h"
#include "services/ffmpeg/ffmpeg_location.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/ffmpeg/media_probes.h"
#include "services/film/export_copy.h"
#include "services/film/film_assembly.h"
#include "services/film/film_file_names.h"
#include "services/film/shot_sources.h"
#include "services/media_tasks/data_url.h"
#include "services/products/product_queries.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/image_validation.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_queries.h"
#include "services/subtitle/code_points.h"
#include "services/subtitle/subtitle_burn.h"
#include "services/subtitle/subtitle_font.h"
#include "services/subtitle/subtitle_text.h"
#include "shared/atomic_file.h"
#include "shared/dir_entries.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/media_path.h"
#include "shared/record_json.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

struct CoverPreset {
  std::string_view id;
  std::string_view label;
  AssStyle style;
  std::uint32_t measure_size;
  double line_width;
};

const CoverPreset& preset(CoverStyle style) {
  static const CoverPreset presets[] = {
      {"top", "顶部大标题（白字描边）", {"&H00FFFFFF", "&H00000000", "&H96000000", 124, 8, 3, 90, 90, 300, 1, 8}, 124, 884},
      {"center", "居中大字（黄字描边）", {"&H0000E5FF", "&H00000000", "&H96000000", 150, 12, 4, 90, 90, 0, 1, 5}, 150, 876},
      {"bottom_bar", "底部标题条（半透明底）", {"&H00FFFFFF", "&HFF000000", "&H40000000", 104, 24, 0, 90, 90, 450, 4, 2}, 104, 852},
  };
  return presets[static_cast<int>(style)];
}

constexpr CoverStyle kCoverStyles[] = {CoverStyle::Top, CoverStyle::Center, CoverStyle::BottomBar};

std::string path_text(const fs::path& path) { return to_valid_utf8(path.native()); }

std::optional<double> parse_full_double(std::string_view text) {
  std::string owned(text);
  char* end = nullptr;
  const double value = std::strtod(owned.c_str(), &end);
  if (owned.empty() || end != owned.c_str() + owned.size()) return std::nullopt;
  return value;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

AppError frame_probe_error(const std::optional<ChildOutcome>& outcome, const std::string& start_error) {
  if (!outcome) return AppError::custom(fmt::format("启动 ffmpeg 失败: {}", start_error));
  return AppError::custom(fmt::format("ffmpeg 处理失败:\n{}", stderr_tail(outcome->standard_error, false)));
}

// The input arguments and the frame number of the frame not later than t.
Result<std::pair<std::vector<std::string>, std::size_t>> pick_video_frame(const std::string& ffmpeg,
                                                                           const CoverVideo& video) {
  const double t = std::isfinite(video.at_secs) ? std::max(video.at_secs, 0.0) : 0.0;
  for (double preroll : {0.5, 4.0, 32.0, -1.0}) {
    const std::uint64_t seek_ms =
        preroll < 0 ? 0 : static_cast<std::uint64_t>(std::floor(std::max(t - preroll, 0.0) * 1000));
    const double offset = std::max(t - seek_ms / 1000.0, 0.0);
    auto input = cover_grab_args(seek_ms, video.path, offset + 0.5);
    const std::string filter = seek_ms > 0 ? fmt::format("select=lte(t\\,{:.6f}),showinfo", offset + 0.0001)
                                           : fmt::format("select=max(eq(n\\,0)\\,lte(t\\,{:.6f})),showinfo", offset + 0.0001);
    std::vector<std::string> args{"-hide_banner"};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), {"-map", "0:v:0", "-vf", filter, "-an", "-f", "null", "-"});
    std::string start_error;
    auto outcome = run_child({ffmpeg, args, std::nullopt}, &start_error);
    if (!outcome || !outcome->success) return fail(frame_probe_error(outcome, start_error));
    const auto frames = showinfo_pts_times(to_valid_utf8(outcome->standard_error)).size();
    if (frames >= 1) return std::pair{input, frames - 1};
    if (seek_ms == 0) break;
  }
  return fail(AppError::custom("该镜的视频里读不到画面帧（文件可能已损坏），换一镜或改用本地图片"));
}

std::string cover_stamp(const AppHandle& handle) {
  std::string compact = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::CompactMillis);
  return compact.substr(0, 14) + "_" + compact.substr(14);
}

Result<CoverSource> cover_source_for(AppState& state, const fs::path& data_dir, const fs::path& work,
                                     const std::string& ffmpeg, const CoverRequest& request,
                                     std::vector<std::string>& notices) {
  const std::string source(trim_unicode_whitespace(request.source));
  if (source == "shot") {
    if (!request.shot_id) return fail(AppError::invalid_input("请选择一个分镜"));
    QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, *request.shot_id));
    if (!shot || shot->project_id != request.project_id) {
      return fail(AppError::not_found(fmt::format("分镜 '{}' 不存在", *request.shot_id)));
    }
    std::error_code error;
    auto picture = resolve_shot_video(state, data_dir, *shot);
    if (picture && fs::is_regular_file(picture->path, error)) {
      if (picture->kind == ShotPicture::Kind::Video) {
        auto duration = probe_media_duration(ffmpeg, picture->path);
        return CoverSource{CoverVideo{picture->path, cover_frame_time(request.at_secs, duration)}};
      }
      if (request.at_secs) notices.push_back("该镜的画面是图片，已直接用这张图（取帧时刻不适用）");
      return CoverSource{CoverImage{picture->path}};
    }
    if (auto image = cover_source_from_shot(data_dir, shot->image_path)) {
      if (request.at_secs) notices.push_back("该镜没有视频，已用当前分镜图（取帧时刻不适用）");
      return CoverSource{CoverImage{*image}};
    }
    return fail(AppError::invalid_input("该分镜既没有视频也没有分镜图，换一镜或改用本地图片"));
  }
  if (source == "file") {
    const std::string file(trim_unicode_whitespace(request.file_path.value_or("")));
    if (file.empty()) return fail(AppError::invalid_input("请选择一张本地图片"));
    QN_TRY(auto image, validate_image_file(file));
    const fs::path copy = work / fmt::format("source.{}", image.ext);
    QN_CHECK(write_file_atomically(copy, image.bytes));
    return CoverSource{CoverImage{copy}};
  }
  return fail(AppError::invalid_input(fmt::format("未知的封面来源「{}」（shot / file）", request.source)));
}

Result<std::string> store_cover(const fs::path& data_dir, std::int64_t project_id, const std::string& stamp,
                                const std::string& png) {
  if (png.size() < 8 || png.substr(0, 8) != std::string("\x89PNG\r\n\x1a\n", 8)) {
    return fail(AppError::custom("ffmpeg 输出的不是 PNG"));
  }
  const std::string folder = fmt::format("{}/{}/cover", kFilmsFolder, project_id);
  auto inside = [&](const std::string& rel) -> Result<fs::path> {
    auto resolved = resolve_media_path(data_dir, rel);
    if (resolved) return resolved;
    const std::string text = resolved.error().is(AppErrorKind::InvalidInput) ? resolved.error().text
                                                                              : display_app_error(resolved.error());
    return fail(AppError::invalid_input(
        fmt::format("封面没有生成：封面目录不在应用数据目录内（可能被换成了指向别处的链接）（{}）", text)));
  };
  QN_CHECK(inside(std::string(kFilmsFolder)));
  QN_CHECK(inside(fmt::format("{}/{}", kFilmsFolder, project_id)));
  QN_TRY(fs::path cover_dir, inside(folder));
  std::error_code error;
  fs::create_directories(cover_dir, error);
  if (error) return fail(AppError::io(error.message()));
  QN_TRY(cover_dir, inside(folder));
  const std::string name = fmt::format("cover_{}.png", stamp);
  const fs::path temporary = cover_dir / (name + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << png;
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return fail(AppError::io("无法写入封面文件"));
    }
  }
  fs::remove(cover_dir / name, error);
  fs::rename(temporary, cover_dir / name, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fail(AppError::io(error.message()));
  }
  for (const auto& entry : list_dir_paths(cover_dir)) {
    const std::string other = to_valid_utf8(entry.filename().native());
    if (other != name && is_cover_file_name(other)) fs::remove(entry, error);
  }
  return folder + "/" + name;
}

}  // namespace

std::string_view cover_style_id(CoverStyle style) { return preset(style).id; }
AssStyle cover_ass_style(CoverStyle style) { return preset(style).style; }

CoverStyle parse_cover_style(std::string_view text) {
  std::string key(trim_unicode_whitespace(text));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (CoverStyle style : kCoverStyles) {
    if (preset(style).id == key) return style;
  }
  return CoverStyle::Top;
}

Result<std::vector<std::string>> layout_cover_title(std::string_view title, CoverStyle style) {
  if (count_scalar_values(title) > 200) return fail(AppError::invalid_input("标题太长（超过 200 字），请缩短"));
  auto cleaned = clean_display_text(title, font_metrics());
  if (!cleaned) return std::vector<std::string>{};
  const CoverPreset& look = preset(style);
  const TextMeasurer measurer = make_text_measurer(look.measure_size);
  const double width = look.line_width;
  const Tokens tokens = split_wide_tokens(tokenize_text(*cleaned, measurer), measurer, width);
  if (auto lines = wrap_two_lines(tokens, width)) return *lines;
  std::optional<std::vector<std::string>> best;
  double best_score = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (!can_break_between(tokens[i - 1], tokens[i])) continue;
    JoinedText left = join_tokens(tokens, 0, i);
    if (left.text.empty() || left.width > width) continue;
    Tokens rest(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.end());
    auto lines = wrap_two_lines(rest, width);
    if (!lines || lines->empty()) continue;
    double score = left.width;
    for (const auto& line : *lines) score = std::max(score, text_width(measurer, line));
    if (score < best_score) {
      best_score = score;
      std::vector<std::string> candidate{left.text};
      candidate.insert(candidate.end(), lines->begin(), lines->end());
      best = std::move(candidate);
    }
  }
  if (best) return *best;
  const std::size_t greedy = greedy_lines(tokens, width).size();
  const std::size_t per_line = std::max<std::size_t>(1, static_cast<std::size_t>(width / char_width(measurer, U'中')));
  return fail(AppError::invalid_input(
      fmt::format("标题太长：按「{}」排需要约 {} 行，封面最多 {} 行（每行约 {} 字），请缩短标题或换个样式", look.label,
                  greedy < 5 ? 4 : greedy, 3, per_line)));
}

double cover_frame_time(std::optional<double> wished, std::optional<double> duration) {
  const bool has_duration = duration && std::isfinite(*duration) && *duration > 0;
  const bool has_wish = wished && std::isfinite(*wished);
  if (!has_wish) return has_duration ? *duration / 2 : 0.0;
  if (!has_duration) return std::max(*wished, 0.0);
  return std::clamp(*wished, 0.0, *duration);
}

std::optional<double> probe_media_duration(const std::string& ffmpeg, const fs::path& media) {
  auto outcome = run_child({ffmpeg, {"-hide_banner", "-i", path_text(media)}, std::nullopt}, nullptr);
  if (!outcome) return std::nullopt;
  auto seconds = parse_duration_line(to_valid_utf8(outcome->standard_error));
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
  return seconds;
}


std::vector<std::string> cover_grab_args(std::uint64_t seek_ms, const fs::path& media, double length) {
  return {"-ss", fmt::format("{}.{:03}", seek_ms / 1000, seek_ms % 1000), "-t", fmt::format("{:.3f}", length), "-i",
          path_text(media)};
}

// "]" white space "n:" digits white space "pts:" -digits white space
// "pts_time:" and a number.
std::vector<double> showinfo_pts_times(std::string_view text) {
  std::vector<double> times;
  std::size_t at = 0;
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
    if (!skip_space(true) || !literal("n:") || !(skip_space(false), digits(false)) || !skip_space(true) ||
        !literal("pts:") || !(skip_space(false), digits(true)) || !skip_space(true) || !literal("pts_time:")) {
      continue;
    }
    skip_space(false);
    std::size_t start = p;
    if (p < text.size() && text[p] == '-') ++p;
    while (p < text.size() && ((text[p] >= '0' && text[p] <= '9') || text[p] == '.' || text[p] == 'e' ||
                               text[p] == 'E' || text[p] == '+' || text[p] == '-')) {
      ++p;
    }
    if (auto value = parse_full_double(text.substr(start, p - start))) times.push_back(*value);
  }
  return times;
}

std::optional<fs::path> cover_source_from_shot(const fs::path& data_dir, const std::optional<std::string>& image) {
  if (!image) return std::nullopt;
  const std::string trimmed(trim_unicode_whitespace(*image));
  if (trimmed.empty()) return std::nullopt;
  auto resolved = resolve_stored_media_path(data_dir, trimmed, "封面分镜图");
  std::error_code error;
  if (!resolved || !fs::is_regular_file(*resolved, error)) return std::nullopt;
  return resolved;
}

Result<fs::path> render_cover(const std::string& ffmpeg, const fs::path& data_dir, const fs::path& work,
                              const CoverSource& source, const std::vector<std::string>& title_lines, CoverStyle style,
                              bool crop) {
  std::error_code error;
  fs::create_directories(work, error);
  if (error) return fail(AppError::io(error.message()));
  if (!title_lines.empty()) {
    if (!ffmpeg_has_subtitles_filter(ffmpeg)) {
      return fail(AppError::custom(
          "当前 ffmpeg 不支持文字渲染（没有 subtitles 滤镜 / libass），无法给封面加标题；可清空标题只导出画面"));
    }
    auto font = install_subtitle_font(data_dir);
    if (!font) {
      return fail(AppError::custom(fmt::format(
          "封面没有生成：标题字体（{} Bold）无法写入或校验失败（位置 {}）。为保证各平台外观一致，不会改用系统字体；可清空标题只导出画面（{}）",
          kSubtitleFontFamily, path_text(subtitle_font_path(data_dir)), display_app_error(font.error()))));
    }
    fs::create_directories(work / "fonts", error);
    if (error) return fail(AppError::io(error.message()));
    QN_CHECK(quarnelle::copy_file(font->font_path, work / "fonts" / kSubtitleFontFileName));
    std::ofstream out(work / "cover.ass", std::ios::binary | std::ios::trunc);
    out << write_ass_document(cover_ass_style(style), {{title_lines, 0, 1000}});
    out.close();
    if (!out) return fail(AppError::io("无法写入 cover.ass"));
  }
  std::vector<std::string> input;
  std::string select;
  fs::path picture;
  if (const auto* video = std::get_if<CoverVideo>(&source)) {
    QN_TRY(auto picked, pick_video_frame(ffmpeg, *video));
    input = picked.first;
    select = fmt::format("select=eq(n\\,{}),", picked.second);
    picture = video->path;
  } else {
    picture = std::get<CoverImage>(source).path;
    input = {"-i", path_text(picture)};
  }
  const FitChoice fit = choose_fit(probe_video_geometry(ffmpeg, picture), crop);
  const std::string graph =
      fmt::format("[0:v]{}{}setpts=PTS-STARTPTS{};[v]format=rgb24{}[out]", select,
                  fit.fix_pixels ? "scale=trunc(iw*sar/2)*2:ih,setsar=1," : "", fit_filter_chain(fit.crop),
                  title_lines.empty() ? "" : fmt::format(",subtitles=filename={}:fontsdir={}", "cover.ass", "fonts"));
  std::vector<std::string> args{"-y", "-hide_banner"};
  args.insert(args.end(), input.begin(), input.end());
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-frames:v", "1", "cover.png"});
  QN_CHECK(run_ffmpeg_in(ffmpeg, args, work));
  if (!fs::is_regular_file(work / "cover.png", error)) return fail(AppError::custom("ffmpeg 没有输出封面图"));
  return work / "cover.png";
}

DecodeResult<CoverRequest> decode_record(const ojson& value, RecordTag<CoverRequest>) {
  return read_record_fields<CoverRequest>(value);
}

void to_json(ojson& out, const CoverResult& result) { write_record_json(out, result); }

Result<CoverResult> generate_film_cover(AppState& state, AppHandle& handle, const CoverRequest& request) {
  const fs::path& data_dir = handle.data_dir();
  const std::string stamp = cover_stamp(handle);
  QN_TRY(auto project, state.db.with_lock(load_project_row, request.project_id));
  if (!project) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", request.project_id)));
  const CoverStyle style = parse_cover_style(request.style);
  QN_TRY(auto title_lines, layout_cover_title(request.title, style));
  std::vector<std::string> notices;
  const auto cleaned = clean_display_text(request.title, font_metrics());
  if (cleaned.value_or("") != std::string(trim_unicode_whitespace(normalize_display_spaces(request.title)))) {
    notices.push_back("标题里的 emoji 已去掉（封面字体不含 emoji）");
  }
  QN_TRY(std::string ffmpeg, ensure_ffmpeg_installed(state.db, data_dir, handle));
  const fs::path work = data_dir / kFilmWorkFolder / fmt::format("cover_{}_{}", request.project_id, stamp);
  std::error_code error;
  fs::remove_all(work, error);
  fs::create_directories(work, error);
  if (error) return fail(AppError::io(error.message()));
  auto stored = [&]() -> Result<std::pair<std::string, std::string>> {
    QN_TRY(CoverSource source, cover_source_for(state, data_dir, work, ffmpeg, request, notices));
    auto fit = read_app_config(state.db, "film_fit_mode");
    const bool crop = fit_mode_is_crop(fit ? *fit : std::nullopt);
    QN_TRY(fs::path png_path, render_cover(ffmpeg, data_dir, work, source, title_lines, style, crop));
    QN_TRY(std::string png, read_file_bytes(png_path));
    QN_TRY(std::string rel, store_cover(data_dir, request.project_id, stamp, png));
    return std::pair{rel, png};
  }();
  fs::remove_all(work, error);
  if (!stored) return fail(stored.error());
  CoverResult result;
  result.rel_path = stored->first;
  result.data_url = make_data_url("image/png", stored->second);
  result.title_lines = title_lines;
  if (!notices.empty()) result.notice = fmt::format("{}", fmt::join(notices, "；"));
  return result;
}

void to_json(ojson& out, const CoverShotOption& option) { write_record_json(out, option); }

void to_json(ojson& out, const CoverOptions& options) {
  out = ojson::object();
  out["default_title"] = options.default_title;
  out["title_candidates"] = options.title_candidates;
  auto styles = ojson::array();
  for (CoverStyle style : kCoverStyles) styles.push_back({{"value", preset(style).id}, {"label", preset(style).label}});
  out["styles"] = styles;
  out["default_style"] = "top";
  out["fit_mode"] = options.crop ? "crop" : "blur";
  out["shots"] = options.shots;
}

Result<CoverOptions> get_film_cover_options(AppState& state, const fs::path& data_dir, std::int64_t project_id,
                                            std::int64_t chapter_id) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", project_id)));
  CoverOptions options;
  options.default_title = project->title;
  if (trim_unicode_whitespace(project->content_type) == "product" && project->product_id) {
    QN_TRY(auto product, state.db.with_lock(load_product_row, *project->product_id));
    if (product) {
      for (const auto& candidate : product->title_candidates) {
        std::string trimmed(trim_unicode_whitespace(candidate));
        if (!trimmed.empty()) options.title_candidates.push_back(std::move(trimmed));
      }
    }
  }
  auto ffmpeg = resolve_ffmpeg(data_dir);
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::int64_t index = 0;
  for (const auto& shot : shots) {
    ++index;
    if (shot.project_id != project_id) continue;
    CoverShotOption option;
    option.shot_id = shot.id;
    option.index = index;
    std::error_code error;
    auto picture = resolve_shot_video(state, data_dir, shot);
    const bool exists = picture && fs::is_regular_file(picture->path, error);
    if (exists && picture->kind == ShotPicture::Kind::Video) {
      option.has_video = true;
      if (ffmpeg) option.video_secs = probe_media_duration(ffmpeg->path, picture->path);
      option.has_image = cover_source_from_shot(data_dir, shot.image_path).has_value();
    } else if (exists) {
      option.has_image = true;
    } else {
      option.has_image = cover_source_from_shot(data_dir, shot.image_path).has_value();
    }
    if (!option.has_video && !option.has_image) continue;
    std::string label = first_non_blank(shot.dialogue, shot.narration);
    if (label.empty()) label = std::string(trim_unicode_whitespace(shot.image_prompt));
    const auto points = to_code_points(label);
    option.label = points.size() > 18 ? from_code_points(points.substr(0, 18)) + "…" : label;
    options.shots.push_back(std::move(option));
  }
  auto fit = read_app_config(state.db, "film_fit_mode");
  options.crop = fit_mode_is_crop(fit ? *fit : std::nullopt);
  return options;
}

Status export_film_cover(AppHandle& handle, std::int64_t project_id, const std::string& rel_path,
                         const std::string& dest) {
  std::string rel(trim_unicode_whitespace(rel_path));
  std::replace(rel.begin(), rel.end(), '\\', '/');
  const std::string folder = fmt::format("{}/{}/cover/", kFilmsFolder, project_id);
  if (!rel.starts_with(folder) || !is_cover_file_name(std::string_view(rel).substr(folder.size()))) {
    return fail(AppError::invalid_input("封面路径非法（只接受本作品刚生成的封面）"));
  }
  QN_TRY(fs::path cover, resolve_media_path(handle.data_dir(), rel));
  std::error_code error;
  if (!fs::is_regular_file(cover, error)) {
    return fail(AppError::not_found("封面文件不存在（可能已被新的预览替换），请重新生成"));
  }
  const std::string target(trim_unicode_whitespace(dest));
  if (target.empty()) return fail(AppError::invalid_input("未选择保存位置"));
  return copy_to_export_destination(cover, target);
}

}  // namespace quarnelle
