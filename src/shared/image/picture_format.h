#pragma once
// The picture formats the program reads and writes, recognised by their
// leading bytes or named by a file extension.
//
// Thread-safety: pure.

#include <optional>
#include <string_view>

namespace quarnelle {

enum class PictureFormat { Png, Jpeg, WebP };

// PNG: 89 50 4E 47 0D 0A 1A 0A; JPEG: FF D8 FF; WebP: "RIFF", 4 bytes,
// "WEBP". Anything else (GIF, BMP, TIFF, text) is none.
std::optional<PictureFormat> sniff_picture_format(std::string_view bytes);

// By extension, compared after ASCII lower-casing: png (also apng), jpg, jpeg
// (also jfif), webp. Others are none.
std::optional<PictureFormat> picture_format_for_extension(std::string_view extension);

// "png", "jpg" or "webp".
std::string_view picture_format_extension(PictureFormat format);

}  // namespace quarnelle
