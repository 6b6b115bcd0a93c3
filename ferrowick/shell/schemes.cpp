// The app scheme (embedded, compressed front-end assets) and the media scheme
// (local files inside the media scope).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "ferrowick/shell/embedded_asset.h"
#include "ferrowick/shell/shell_impl.h"
#include "shared/logging.h"

namespace ferrowick::shell {
namespace {

auto logger() { return quarnelle::module_logger("ferrowick::shell"); }

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_with_bytes(WebKitURISchemeRequest* request, std::string bytes, std::string_view mime,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
  const auto size = static_cast<gint64>(bytes.size());
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  const std::string content_type(mime);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  soup_message_headers_append(soup_headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
  // Set after the headers, which would otherwise replace it.
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_app_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell::Impl*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  while (path.starts_with("/")) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  const EmbeddedAsset* asset = shell.config.assets ? shell.config.assets(path) : nullptr;
  if (!asset) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, "asset not found: " + path);
    return;
  }
  auto bytes = inflate_asset(*asset);
  if (!bytes) {
    logger()->error("embedded asset {} is damaged", path);
    finish_with_error(request, G_IO_ERROR_INVALID_DATA, "asset damaged: " + path);
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (!shell.config.content_security_policy.empty()) {
    headers.emplace_back("Content-Security-Policy", shell.config.content_security_policy);
  }
  headers.emplace_back("X-Content-Type-Options", "nosniff");
  finish_with_bytes(request, std::move(*bytes), asset->mime, headers);
}

std::string media_path_of(WebKitURISchemeRequest* request) {
  // "<scheme>://localhost/<percent-encoded absolute path>"
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw ? raw : "";
  if (path.starts_with("/")) path.erase(0, 1);
  char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  if (!decoded) return {};
  std::string out = decoded;
  g_free(decoded);
  return out;
}

// A range that ends before the file does is answered from memory, up to this.
constexpr std::uint64_t kMaxRangeInMemory = 64ull << 20;

// The first and last byte of a request's single "Range: bytes=a-b" (also
// "a-" and "-n") within a file of `size` bytes; none for a request without
// one or with one that does not fit, which then gets the whole file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> requested_range(WebKitURISchemeRequest* request,
                                                                       std::uint64_t size) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
  if (value == nullptr || size == 0) return std::nullopt;
  const std::string_view text = value;
  if (!text.starts_with("bytes=") || text.find(',') != std::string_view::npos) return std::nullopt;
  const std::string_view spec = text.substr(6);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  };
  const auto first = number(spec.substr(0, dash));
  const auto last = number(spec.substr(dash + 1));
  if (!first) {
    if (!last || *last == 0) return std::nullopt;  // "-n": the last n bytes
    return std::pair{*last >= size ? 0 : size - *last, size - 1};
  }
  if (*first >= size || (last && *last < *first)) return std::nullopt;
  return std::pair{*first, last ? std::min(*last, size - 1) : size - 1};
}

void serve_media_file(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell::Impl*>(data);
  const std::string path = media_path_of(request);
  const auto resolved = path.empty() ? std::nullopt : shell.media_scope.resolve(path);
  if (!resolved) {
    logger()->warn("media file outside the asset scope refused: {}", path);
    finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, "path not allowed by the asset scope");
    return;
  }
  GFile* file = g_file_new_for_path(resolved->c_str());
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  GFileInputStream* stream = info ? g_file_read(file, nullptr, &error) : nullptr;
  if (!stream) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, error ? error->message : "unreadable");
    if (error) g_error_free(error);
    if (info) g_object_unref(info);
    g_object_unref(file);
    return;
  }
  gboolean uncertain = FALSE;
  gchar* content_type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  gchar* mime = g_content_type_get_mime_type(content_type);
  const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info));
  // The web view's media player reads a clip in parts (an MP4 whose index
  // sits at its end cannot play otherwise), so a byte range is answered 206.
  const auto range = requested_range(request, size);
  if (range && !g_seekable_seek(G_SEEKABLE(stream), static_cast<goffset>(range->first), G_SEEK_SET, nullptr, nullptr)) {
    finish_with_error(request, G_IO_ERROR_FAILED, "unreadable");
    g_free(mime);
    g_free(content_type);
    g_object_unref(stream);
    g_object_unref(info);
    g_object_unref(file);
    return;
  }
  const std::uint64_t length = range ? range->second - range->first + 1 : size;
  // The web view reads a response's stream to its end, so a range that stops
  // before the end of the file is read out (players ask for small parts).
  GInputStream* body = G_INPUT_STREAM(g_object_ref(stream));
  if (range && range->second + 1 < size) {
    GBytes* bytes = length <= kMaxRangeInMemory
                        ? g_input_stream_read_bytes(body, static_cast<gsize>(length), nullptr, nullptr)
                        : nullptr;
    g_object_unref(body);
    if (bytes == nullptr || g_bytes_get_size(bytes) != length) {
      if (bytes) g_bytes_unref(bytes);
      finish_with_error(request, G_IO_ERROR_FAILED, "unreadable");
      g_free(mime);
      g_free(content_type);
      g_object_unref(stream);
      g_object_unref(info);
      g_object_unref(file);
      return;
    }
    body = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(length));
  g_object_unref(body);
  const char* type = mime ? mime : "application/octet-stream";
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", shell.app_origin().c_str());
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Accept-Ranges, Content-Length, Content-Range");
  soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  if (range) {
    const std::string content_range = fmt::format("bytes {}-{}/{}", range->first, range->second, size);
    soup_message_headers_append(headers, "Content-Range", content_range.c_str());
    webkit_uri_scheme_response_set_status(response, 206, "Partial Content");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_free(mime);
  g_free(content_type);
  g_object_unref(stream);
  g_object_unref(info);
  g_object_unref(file);
}

}  // namespace

void register_schemes(Shell::Impl& shell) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  for (const std::string& scheme : {shell.config.app_scheme, shell.config.media_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  webkit_web_context_register_uri_scheme(shell.context, shell.config.app_scheme.c_str(), serve_app_asset,
                                         &shell, nullptr);
  webkit_web_context_register_uri_scheme(shell.context, shell.config.media_scheme.c_str(), serve_media_file,
                                         &shell, nullptr);
}

}  // namespace ferrowick::shell
