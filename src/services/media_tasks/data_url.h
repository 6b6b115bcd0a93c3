#pragma once
// Pictures handed to the page as data URLs: "data:{type};base64,{bytes}" with
// standard Base64 (with padding). The media type follows the file's extension
// only; the content is never examined.
//
// Thread-safety: pure.

#include <filesystem>
#include <string>
#include <string_view>

namespace quarnelle {

// Whether "gif" names its own type or falls to "image/png" like any other
// unknown extension (only the reader of arbitrary user files knows gif).
enum class GifPictures { Known, AsPng };

// "image/webp" for webp, "image/jpeg" for jpg and jpeg, "image/gif" for gif
// when known, else "image/png". `extension` is compared after ASCII
// lower-casing.
std::string_view picture_media_type(std::string_view extension, GifPictures gif = GifPictures::AsPng);

// The type of a stored media path by the text after its last "." (the whole
// path when it has none), as the stored-picture readers choose it.
std::string_view stored_picture_media_type(std::string_view stored_path);

// "data:{media_type};base64,{Base64 of bytes}".
std::string make_data_url(std::string_view media_type, std::string_view bytes);

}  // namespace quarnelle
