#pragma once
// Reading a file the user picked for an import (storyboard tables, product
// lists, lexicons): the checks that come before any parsing, and the decoding
// of its bytes into text with the name of the encoding recognised.
//
// Every failure is InvalidInput with a message for the user. Nothing is
// written. Pure functions apart from reading the file; thread-safe.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle::storyboard_import {

// Files above this size are refused from their metadata, before reading.
inline constexpr std::uint64_t kMaxImportFileBytes = 10 * 1024 * 1024;

struct ImportFileBytes {
  std::string bytes;
  // Lower-cased, without the dot; empty when the name has none.
  std::string extension;
};

// Checks, in order: the path exists (following links), is a regular file (not
// a folder, device, socket or pipe), has one of `accepted_extensions`
// (compared lower-cased) and is at most 10 MiB; then reads it whole.
Result<ImportFileBytes> check_import_file(std::string_view path, std::span<const std::string_view> accepted_extensions);

struct DecodedImportText {
  std::string text;
  // "UTF-8 (BOM)", "UTF-8", "GBK", "UTF-16LE" or "UTF-16BE".
  std::string encoding;
};

// A byte-order mark decides the encoding (strictly, mark removed). Without
// one: a NUL byte means binary, valid UTF-8 is UTF-8, else strict GBK; text
// decoded without a mark is refused when control characters other than TAB,
// LF and CR are more than 2 % of its characters.
// Takes the bytes, so that UTF-8 text is kept without a copy.
Result<DecodedImportText> decode_import_text(std::string bytes);

}  // namespace quarnelle::storyboard_import
