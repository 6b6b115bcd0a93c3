#pragma once
// What the loopback media listener accepts, decided apart from its sockets.
//
// The listener serves the page's player over http on 127.0.0.1, because the
// window's media player reads http but not the program's own schemes. Any
// program on the machine can connect to a loopback port, so a request is
// served only when all of these hold:
// - its head parses as an HTTP/1.x request (a request line and header lines,
//   no line folding, at most one Host header);
// - its method is GET or HEAD (anything else: 405);
// - its Host header is exactly the listener's own "127.0.0.1:<port>", so a
//   web page that rebinds a name of its own to 127.0.0.1 is refused (403);
// - its target is "/<token>/<percent-encoded absolute path>" with the token
//   this run of the program made (compared in constant time; anything else
//   is 404 and says nothing of why);
// - the decoded path holds no NUL byte and is absolute (400).
// Whether the path is a file the page may show (inside the media folders,
// with no link leading out) is the media scheme's own rule
// (media_answer.h), applied to the path this answers.
//
// Thread-safety: pure.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrowick::shell {

struct RequestHead {
  std::string method;
  std::string target;
  int minor_version = 1;  // HTTP/1.<minor>
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the one header named `name` (any case); nothing when absent.
  std::optional<std::string_view> header(std::string_view name) const;
  std::size_t count(std::string_view name) const;
};

// `head`: the request's bytes before the blank line that ends its head.
std::optional<RequestHead> parse_request_head(std::string_view head);

struct ListenerVerdict {
  int status = 0;    // 0: serve `path`; else the status to refuse with
  std::string why;   // a refusal's reason, for the log (never the target)
  std::string path;  // the decoded absolute path asked for
  bool head_only = false;
};

ListenerVerdict check_listener_request(const RequestHead& request, std::string_view token, std::string_view own_host);

// The path part of a target, percent-decoded; nothing for a bad escape or an
// escaped NUL.
std::optional<std::string> percent_decoded(std::string_view text);

// `origin` and `token` joined as the page's stream addresses begin:
// "<origin>/<token>/".
std::string stream_base(std::string_view origin, std::string_view token);

}  // namespace ferrowick::shell
