/*
 * Turns an import request into a preview in two steps: read_source settles where the content comes
 * from, and parse_import_source interprets it. Pasted text goes on as it is, a file is first
 * checked against the allowed extensions, and then either stays raw bytes (xlsx) or is decoded to
 * text. Failures travel back as Result values; run_storyboard_import adds a net for exceptions
 * around the same path.
 */
#include "services/storyboard_import/storyboard_import.h"

#include <exception>

#include <fmt/format.h>

#include "services/import_text/import_file.h"
#include "services/storyboard_import/import_parser.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

constexpr std::string_view kExtensions[] = {"csv", "tsv", "txt", "xlsx", "json", "md"};
constexpr std::string_view kZipSignature = "PK\x03\x04";

// Trims twice because blanks can sit outside and inside the quotes: ` " a.csv " ` loses its outer
// blanks, then the quotes, then the inner blanks. A value of only quotes and blanks ends up empty
// and counts as no path.
std::string_view cleaned_path(std::string_view path) {
  path = trim_unicode_whitespace(path);
  while (path.starts_with('"')) path.remove_prefix(1);
  while (path.ends_with('"')) path.remove_suffix(1);
  return trim_unicode_whitespace(path);
}

Result<ImportSource> read_source(const ImportParseRequest& request) {
  // Blank text counts as absent, so a request with blank text and a path reads the file instead of
  // being refused as ambiguous.
  const bool has_text = request.text && !is_blank(*request.text);
  const std::string_view path = request.file_path ? cleaned_path(*request.file_path) : std::string_view{};
  if (has_text && !path.empty()) return fail(AppError::invalid_input("text 与 file_path 只能二选一"));
  if (!has_text && path.empty()) return fail(AppError::invalid_input("没有可解析的内容：请粘贴文本或选择文件"));
  if (has_text) {
    const std::string& text = *request.text;
    if (text.size() > kMaxPastedTextBytes) {
      return fail(AppError::invalid_input(
          fmt::format("粘贴内容过大（{:.1f} MB，上限 {} MB），请改用文件导入或分批粘贴",
                      static_cast<double>(text.size()) / 1024.0 / 1024.0, kMaxPastedTextBytes / 1024 / 1024)));
    }
    return ImportSource{TextSource{text, std::nullopt, std::nullopt}};
  }
  QN_TRY(ImportFileBytes file, check_import_file(path, kExtensions));
  if (file.extension == "xlsx") {
    // Checked on the raw bytes, so a renamed file of another type gets a clear message before the
    // spreadsheet code sees it.
    if (!std::string_view(file.bytes).starts_with(kZipSignature)) {
      return fail(AppError::invalid_input("文件不是有效的 xlsx（文件头不是 zip）"));
    }
    return ImportSource{SpreadsheetSource{std::move(file.bytes)}};
  }
  QN_TRY(DecodedImportText decoded, decode_import_text(std::move(file.bytes)));
  return ImportSource{TextSource{std::move(decoded.text), std::move(decoded.encoding), std::move(file.extension)}};
}

}  // namespace

std::span<const std::string_view> storyboard_import_extensions() { return kExtensions; }

Result<ImportPreview> preview_storyboard_import(const ImportParseRequest& request) {
  QN_TRY(ImportSource source, read_source(request));
  return parse_import_source(source, request);
}

Result<ImportPreview> run_storyboard_import(ImportParseRequest request) {
  // The parsers do not throw; what can still escape is the allocator giving
  // up, which must not take the command's worker down with it.
  try {
    return preview_storyboard_import(request);
  } catch (const std::exception& error) {
    return fail(AppError::custom(fmt::format("解析任务异常终止：{}", error.what())));
  }
}

}  // namespace quarnelle::storyboard_import
