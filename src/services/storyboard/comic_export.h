#pragma once
// The comic strip: a chapter's finished shot pictures stacked top to bottom
// into one tall picture, narrower ones centred on white, saved as PNG, JPEG
// (quality 75) or lossless WebP by the destination's extension.
//
// The strip is built a row at a time: each picture is decoded on its own
// (once to learn which pictures decode and how large they are, once to draw
// them) and the encoded rows go straight into a temporary file beside the
// destination, so memory holds one picture, never the whole canvas (except
// for WebP, whose encoder needs it; WebP is limited to 16383 pixels a side
// anyway).
//
// Thread-safety: callable from any thread; the database lock is taken only to
// load the shots. The database is never changed.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/state.h"
#include "shared/app_error.h"

namespace quarnelle {

inline constexpr int kComicJpegQuality = 75;

// One pixel of a picture laid over a canvas pixel (both RGBA): a transparent
// top leaves the canvas, an opaque one replaces it, anything between blends
// in single-precision floating point, values truncated when stored. Over an
// opaque canvas pixel the result stays opaque.
void composite_pixel(std::span<std::uint8_t, 4> bottom, std::span<const std::uint8_t, 4> top);

// Takes every live shot of the chapter (storyboard order) whose status is
// exactly "done" and whose picture path is not blank; a path the media rules
// refuse ends the export with that refusal. Pictures are decoded by their
// file extension; one that cannot be read or decoded is skipped. The file is
// written through a temporary file beside `destination` and renamed over it.
// Errors: InvalidInput "本章还没有已出图的分镜，无法导出条漫"; Custom
// "分镜图读取失败，无法拼接" when nothing decodes; Custom "分镜图尺寸异常" for a
// zero-sized strip; Custom "条漫长图过高（合计 {} 像素），无法导出" when the
// heights add up beyond 32 bits; Custom "保存条漫长图失败: {}" for an
// unsupported or missing extension and any encoder or file failure.
Status export_storyboard_comic(AppState& state, const std::filesystem::path& data_dir, std::int64_t chapter_id,
                               const std::filesystem::path& destination);

}  // namespace quarnelle
