// Rendering a cover through ffmpeg: the title's ASS file and font in the
// work folder, the frame or picture fitted to 1080×1920, one PNG out.
#include <fmt/format.h>

#include <fstream>
#include <system_error>

#include "services/cover/cover_detail.h"
#include "services/cover/film_cover.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/ffmpeg/media_probes.h"
#include "services/film/shot_sources.h"
#include "services/subtitle/ass_document.h"
#include "services/subtitle/subtitle_burn.h"
#include "services/subtitle/subtitle_font.h"
#include "shared/os_error.h"

namespace quarnelle {

namespace fs = std::filesystem;

using cover_detail::path_text;
using cover_detail::pick_video_frame;

Result<fs::path> render_cover(const std::string& ffmpeg, const fs::path& data_dir, const fs::path& work,
                              const CoverSource& source, const std::vector<std::string>& title_lines, CoverStyle style,
                              bool crop) {
  std::error_code error;
  fs::create_directories(work, error);
  if (error) return fail(io_error_from_code(error));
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
    if (error) return fail(io_error_from_code(error));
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

}  // namespace quarnelle
