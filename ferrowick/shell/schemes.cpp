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
#include "ferrowick/shell/file_range_stream.h"
#include "ferrowick/shell/media_answer.h"
#include "ferrowick/shell/shell_impl.h"
#include "shared/logging.h"

namespace ferrowick::shell {
namespace {

auto logger() { return quarnelle::module_logger("ferrowick::shell"); }

// Ends the request as failed. WebKit does not take over the error, so it is freed here.
void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers a request from memory. The stream, the response and the request each take the references
// they need, so this function drops its own as it goes.
void finish_with_bytes(WebKitURISchemeRequest* request, std::string bytes, std::string_view mime,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
  // Taken before the move below, which leaves `bytes` without its contents.
  const auto size = static_cast<gint64>(bytes.size());
  auto* owned = new std::string(std::move(bytes));
  // The GBytes borrows the string's buffer instead of copying it. The string therefore lives on
  // the heap and is deleted by the free function when the last reference to the GBytes goes, which
  // may be long after this function has returned.
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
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

// Turns the request path into an asset name, inflates the asset and sends it with the page policy.
// All leading slashes go, so "/" becomes "index.html" and "//a.js" becomes "a.js".
void serve_app_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell::Impl*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  while (path.starts_with("/")) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // The lookup function is optional in the configuration; without it each request ends as not
  // found.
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
  // This is the policy prepared in Shell::create, which may include the media listener's origin.
  // An empty policy sends no header.
  if (!shell.page_policy.empty()) headers.emplace_back("Content-Security-Policy", shell.page_policy);
  // Tells the web view to hold to the declared type and not guess another from the content.
  headers.emplace_back("X-Content-Type-Options", "nosniff");
  finish_with_bytes(request, std::move(*bytes), asset->mime, headers);
}

std::string media_path_of(WebKitURISchemeRequest* request) {
  // "<scheme>://localhost/<percent-encoded absolute path>"
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw ? raw : "";
  // Removes one slash only, the one that separates host and path. "/%2Fhome%2Fa.mp4" and
  // "//home/a.mp4" both give "/home/a.mp4".
  if (path.starts_with("/")) path.erase(0, 1);
  // Gives null for a malformed escape such as "%zz"; the caller then sees an empty path.
  char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  if (!decoded) return {};
  std::string out = decoded;
  g_free(decoded);
  return out;
}

// The web view's media player reads a clip in parts (an MP4 whose index sits
// at its end cannot play otherwise), so a byte range is answered 206. Every
// body is streamed from the file in the pieces the web view asks for, on
// GIO's threads: a range of any length costs little memory, and a file cut
// short while it is served fails the response instead of ending it early.
void serve_media_file(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell::Impl*>(data);
  const std::string path = media_path_of(request);
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  // Stays null when the request has no Range header, and is then passed on as nullopt.
  const char* range = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  // The scope check, the opening of the file and the range arithmetic are settled in this answer;
  // the rest of the function only translates it for WebKit.
  MediaAnswer answer =
      answer_media_request(shell.media_scope, path, range ? std::optional<std::string_view>(range) : std::nullopt);
  // Kept apart from the other refusals so that the page gets "permission denied" here and "not
  // found" for the rest.
  if (answer.refusal == MediaAnswer::Refusal::OutsideScope) {
    logger()->warn("media file outside the asset scope refused: {}", path);
    finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, answer.reason);
    return;
  }
  if (answer.refusal != MediaAnswer::Refusal::None) {
    logger()->warn("media file refused: {}: {}", path, answer.reason);
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, answer.reason);
    return;
  }
  // The open file moves into the stream, which reads `length` bytes from `first`. An answer
  // without a file gets an empty body.
  GInputStream* body = answer.file ? new_file_range_stream(std::move(*answer.file), answer.first, answer.length)
                                   : g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(answer.length));
  g_object_unref(body);
  gboolean uncertain = FALSE;
  // The guess rests on the file name alone, as no content is passed. GLib's content type is a
  // platform notion, hence the conversion to a MIME type that follows.
  gchar* content_type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  gchar* mime = g_content_type_get_mime_type(content_type);
  const char* type = mime ? mime : "application/octet-stream";
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page and the media scheme are different origins, so a script can read the response only if
  // the page's origin is allowed here.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", shell.app_origin().c_str());
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  // Scripts of another origin see only a few basic headers unless the rest are named here; without
  // this line Content-Range would be hidden from them.
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Accept-Ranges, Content-Length, Content-Range");
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Any status other than 206 and 416 leaves the response at its default, success.
  if (answer.status == 206) webkit_uri_scheme_response_set_status(response, 206, "Partial Content");
  if (answer.status == 416) webkit_uri_scheme_response_set_status(response, 416, "Range Not Satisfiable");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  // Follows the headers for the reason given in finish_with_bytes.
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  // `type` may point into `mime`, so this must stay below the last use of `type`.
  g_free(mime);
  g_free(content_type);
}

}  // namespace

// Must run before the first page is loaded, since that page comes from the app scheme. WebKit
// keeps the plain pointer to `shell` for each request, so the Impl has to outlive the requests.
void register_schemes(Shell::Impl& shell) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  for (const std::string& scheme : {shell.config.app_scheme, shell.config.media_scheme}) {
    // Marked secure, the schemes are not treated as insecure content; marked CORS-enabled, they
    // accept cross-origin requests, which the page needs to reach media files.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  webkit_web_context_register_uri_scheme(shell.context, shell.config.app_scheme.c_str(), serve_app_asset, &shell,
                                         nullptr);
  webkit_web_context_register_uri_scheme(shell.context, shell.config.media_scheme.c_str(), serve_media_file, &shell,
                                         nullptr);
}

}  // namespace ferrowick::shell
