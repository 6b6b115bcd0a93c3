// The loopback media listener over real sockets: only its own Host, its own
// token, GET and HEAD, files inside the media folders with no link leading
// out, byte ranges answered exactly, and no cached copy allowed; and the
// rules it reads requests and the page's policy by.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ferrowick/shell/content_policy.h"
#include "ferrowick/shell/media_listener.h"
#include "ferrowick/shell/media_listener_rules.h"

namespace ferrowick::shell {
namespace {

namespace fs = std::filesystem;

// The status stays 0 when the connection ends before a whole head has arrived. The head keeps the
// line break of its last header but not the blank line.
struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  bool closed = false;  // the listener closed the connection after it
};

// One connection to the listener; `send` writes raw request bytes.
class Client {
 public:
  // A refused connection is no failure here: it is kept in connected_, because one test expects
  // the refusal.
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Receiving gives up after 20 seconds, so a listener that never answers can't hang the test
    // run.
    const timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  // MSG_NOSIGNAL makes a write to a closed connection return an error; without it, SIGPIPE could
  // end the whole test process. The ASSERT returns only from this method, so the caller goes on
  // after a failure.
  void send(const std::string& bytes) const {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // Reads one reply: its head, then Content-Length bytes of body (none for a
  // HEAD request).
  Reply read_reply(bool head_request = false) {
    Reply reply;
    // Bytes left over from an earlier read count first, so several replies can be taken from one
    // connection in turn.
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
      if (!fill()) {
        reply.closed = true;
        return reply;
      }
    }
    const std::size_t end = buffer_.find("\r\n\r\n");
    // Keeping two of the four bytes leaves a line break after the last header, which header_value
    // needs to find where a value ends. The erase then removes all four, so the buffer starts at
    // the body.
    reply.head = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 4);
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
    reply.status = std::stoi(reply.head.substr(9, 3));
    std::size_t length = 0;
    if (auto at = reply.head.find("Content-Length: "); at != std::string::npos) {
      length = std::stoul(reply.head.substr(at + 16));
    }
    // A HEAD reply states the length a GET would send but carries no body; waiting for those bytes
    // would last until the time limit.
    if (head_request) length = 0;
    while (buffer_.size() < length && fill()) {
    }
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, std::min(length, buffer_.size()));
    // After an announced close, the rest is read until the connection ends. Any byte beyond the
    // stated body stays in the buffer and leaves closed false, so tests that expect closed also
    // prove that nothing extra was sent, such as a body after HEAD.
    if (reply.head.find("Connection: close") != std::string::npos) {
      while (fill()) {
      }
      reply.closed = buffer_.empty();
    }
    return reply;
  }

 private:
  // Adds what one receive brings, up to 64 KiB. An orderly close, an error and the time limit all
  // return false alike.
  bool fill() {
    char piece[65536];
    const ssize_t got = ::recv(fd_, piece, sizeof piece, 0);
    if (got <= 0) return false;
    buffer_.append(piece, static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  bool connected_ = false;
  // Bytes received but not yet handed out. They must outlive a single read_reply, since one
  // receive may bring more than one reply.
  std::string buffer_;
};

// The line break in front ties the name to the start of a header line, so a longer name that
// merely ends the same way doesn't match. The 4 counts that line break and the colon with its
// blank. Letter case must match, and "(none)" tells a missing header from an empty one.
std::string header_value(const Reply& reply, const std::string& name) {
  const auto at = reply.head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "(none)";
  const auto from = at + name.size() + 4;
  return reply.head.substr(from, reply.head.find("\r\n", from) - from);
}

// The slash is escaped too, so a whole file path travels as one segment of the target: "/a b"
// becomes "%2Fa%20b".
std::string encoded(const std::string& path) {
  std::string out;
  // With a signed char, bytes from 0x80 up would turn negative and print as long hex numbers
  // instead of two digits.
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

class MediaListenerTest : public ::testing::Test {
 protected:
  // Lays out one file inside the media folder, one in the data folder but outside the scope, and
  // one outside the data folder, with a link to the first and one to the last. A constructor can't
  // use ASSERT, so a failed start leaves listener_ empty and each test checks it first.
  MediaListenerTest() {
    fs::remove_all(root_);
    fs::create_directories(root_ / "data/storyboard_videos/3");
    write(clip_, clip_bytes());
    write(root_ / "data/secret.txt", "the person's keys");
    write(root_ / "outside.mp4", "outside bytes");
    fs::create_symlink(root_ / "outside.mp4", root_ / "data/storyboard_videos/3/link-out.mp4");
    fs::create_symlink(clip_, root_ / "data/storyboard_videos/3/link-in.mp4");
    auto started =
        MediaListener::start(AssetScope({"$APPDATA/storyboard_videos/**/*"}, root_ / "data"), "quarnelle://localhost");
    EXPECT_TRUE(started.has_value());
    if (started) listener_ = std::move(*started);
  }
  ~MediaListenerTest() override {
    // The listener goes first, so that none of its threads is still serving files while the folder
    // is removed.
    listener_.reset();
    fs::remove_all(root_);
  }

  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  static std::string clip_bytes() {
    std::string bytes;
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is 1792 + 1, which masks to 1. A body served from an offset wrong by 256 therefore shows
    // up.
    for (int i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    return bytes;
  }

  std::string token() const {
    const std::string base = listener_->stream_base();
    const std::string origin = listener_->origin() + "/";
    return base.substr(origin.size(), base.size() - origin.size() - 1);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(listener_->port()); }
  std::string target(const fs::path& file) const { return "/" + token() + "/" + encoded(file.string()); }

  // Opens a new connection for each request. The extra text is placed right before the blank line,
  // so it must be whole header lines, each with its own line break. A host_header replaces the
  // listener's own; a second Host has to go through extra.
  Reply ask(const std::string& method, const std::string& request_target, const std::string& extra = "",
            std::optional<std::string> host_header = std::nullopt) const {
    Client client(listener_->port());
    EXPECT_TRUE(client.connected());
    std::string request = method + " " + request_target + " HTTP/1.1\r\n";
    request += "Host: " + host_header.value_or(host()) + "\r\n" + extra + "\r\n";
    client.send(request);
    return client.read_reply(method == "HEAD");
  }

  // The process id keeps test runs at the same time out of each other's folders. clip_ is built
  // from root_, so root_ must stay declared first.
  fs::path root_ = fs::temp_directory_path() / ("ferrowick-listener-" + std::to_string(::getpid()));
  fs::path clip_ = root_ / "data/storyboard_videos/3/clip.mp4";
  std::unique_ptr<MediaListener> listener_;
};

TEST_F(MediaListenerTest, ServesAMediaFileWholeOrInTheRangeAskedForAndNeverForCaching) {
  ASSERT_TRUE(listener_);
  EXPECT_EQ(listener_->origin(), host().insert(0, "http://"));
  const std::string bytes = clip_bytes();
  struct Case {
    std::string method;
    std::string range;  // "" for none
    int status;
    std::string body;
    std::string content_range;
  };
  // The clip's last byte is 299999, so "bytes=-5" starts at 299995 and "bytes=300000-" starts just
  // past the end and gets 416. A range that can't be read is ignored and the whole file is sent.
  // HEAD gives the same status and Content-Range as GET, with an empty body.
  const Case cases[] = {
      {"GET", "", 200, bytes, "(none)"},
      {"GET", "bytes=0-9", 206, bytes.substr(0, 10), "bytes 0-9/300000"},
      {"GET", "bytes=299990-", 206, bytes.substr(299990), "bytes 299990-299999/300000"},
      {"GET", "bytes=-5", 206, bytes.substr(299995), "bytes 299995-299999/300000"},
      {"GET", "bytes=100000-100009", 206, bytes.substr(100000, 10), "bytes 100000-100009/300000"},
      {"GET", "bytes=300000-", 416, "", "bytes */300000"},
      {"GET", "bytes=oops", 200, bytes, "(none)"},
      {"HEAD", "", 200, "", "(none)"},
      {"HEAD", "bytes=10-19", 206, "", "bytes 10-19/300000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.range);
    const Reply reply = ask(c.method, target(clip_), c.range.empty() ? "" : "Range: " + c.range + "\r\n");
    EXPECT_EQ(reply.status, c.status) << reply.head;
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(header_value(reply, "Content-Range"), c.content_range);
    // The 416 reply is checked only for its status, empty body and Content-Range.
    if (c.status != 416) {
      EXPECT_EQ(header_value(reply, "Cache-Control"), "no-store");
      EXPECT_EQ(header_value(reply, "Access-Control-Allow-Origin"), "quarnelle://localhost");
      EXPECT_EQ(header_value(reply, "Accept-Ranges"), "bytes");
      EXPECT_EQ(header_value(reply, "Content-Type"), "video/mp4");
    }
  }
  // A HEAD answer gives the length a GET would send.
  EXPECT_EQ(header_value(ask("HEAD", target(clip_)), "Content-Length"), "300000");
  // A link that stays inside the media folders is followed.
  EXPECT_EQ(ask("GET", target(root_ / "data/storyboard_videos/3/link-in.mp4")).body, bytes);
}

TEST_F(MediaListenerTest, KeepsAConnectionOpenForThePlayersNextRange) {
  ASSERT_TRUE(listener_);
  Client client(listener_->port());
  ASSERT_TRUE(client.connected());
  const std::string bytes = clip_bytes();
  // Each range is 100 bytes long, and the last goes back to offset 5, as when a player seeks
  // backwards. All three use one connection, so a wrong length in one reply would spoil the next.
  for (const auto& [range, first] : {std::pair{"bytes=0-99", 0}, {"bytes=2000-2099", 2000}, {"bytes=5-104", 5}}) {
    client.send("GET " + target(clip_) + " HTTP/1.1\r\nHost: " + host() + "\r\nRange: " + range + "\r\n\r\n");
    const Reply reply = client.read_reply();
    EXPECT_EQ(reply.status, 206) << range;
    EXPECT_EQ(reply.body, bytes.substr(first, 100)) << range;
  }
  // "Connection: close" is honoured.
  client.send("GET " + target(clip_) + " HTTP/1.1\r\nHost: " + host() +
              "\r\nRange: bytes=0-0\r\nConnection: close\r\n\r\n");
  const Reply last = client.read_reply();
  EXPECT_EQ(last.body, bytes.substr(0, 1));
  EXPECT_TRUE(last.closed);
}

TEST_F(MediaListenerTest, RefusesOtherMethodsHostsTokensAndPaths) {
  ASSERT_TRUE(listener_);
  // Takes the port just below, or 2 if the listener is on port 1, so the value differs and never
  // becomes 0.
  const std::string other_port = "127.0.0.1:" + std::to_string(listener_->port() == 1 ? 2 : listener_->port() - 1);
  // Has the right length but a different first character, so the refusal can't come from the
  // length alone.
  const std::string wrong_token(token().size(), token()[0] == 'a' ? 'b' : 'a');
  const std::string clip = encoded(clip_.string());
  struct Case {
    std::string what;
    std::string method;
    std::string target;
    std::optional<std::string> host;  // nullopt: the listener's own
    std::string extra = "";
    int status;
  };
  // The status shows which rule refused: 405 for the method, 403 for the Host or a file the scope
  // doesn't admit, 404 for the token or a query, and 400 for a path or request that is malformed.
  // A missing file gets the same 403 as one outside the folders. The dotted paths and the outward
  // link show that the place a path leads to is what counts.
  const Case cases[] = {
      {"POST", "POST", target(clip_), std::nullopt, "", 405},
      {"PUT", "PUT", target(clip_), std::nullopt, "", 405},
      {"DELETE", "DELETE", target(clip_), std::nullopt, "", 405},
      {"OPTIONS", "OPTIONS", target(clip_), std::nullopt, "", 405},
      {"lower-case get", "get", target(clip_), std::nullopt, "", 405},
      {"Host localhost", "GET", target(clip_), "localhost:" + std::to_string(listener_->port()), "", 403},
      {"Host without port", "GET", target(clip_), "127.0.0.1", "", 403},
      {"Host of another port", "GET", target(clip_), other_port, "", 403},
      {"Host of a rebound name", "GET", target(clip_), "attacker.example", "", 403},
      {"second Host", "GET", target(clip_), std::nullopt, "Host: attacker.example\r\n", 403},
      {"no token", "GET", "/" + clip, std::nullopt, "", 404},
      {"wrong token", "GET", "/" + wrong_token + "/" + clip, std::nullopt, "", 404},
      {"token cut short", "GET", "/" + token().substr(1) + "/" + clip, std::nullopt, "", 404},
      {"token made longer", "GET", "/" + token() + "0/" + clip, std::nullopt, "", 404},
      {"token only", "GET", "/" + token(), std::nullopt, "", 404},
      {"query", "GET", target(clip_) + "?x=1", std::nullopt, "", 404},
      {"file outside the media folders", "GET", target(root_ / "data/secret.txt"), std::nullopt, "", 403},
      {"system file", "GET", target("/etc/passwd"), std::nullopt, "", 403},
      {"dots out of the folder", "GET", target(root_ / "data/storyboard_videos/3/../../secret.txt"), std::nullopt, "",
       403},
      {"raw dots", "GET", "/" + token() + "/" + clip + "/../../../../secret.txt", std::nullopt, "", 403},
      {"link leading out", "GET", target(root_ / "data/storyboard_videos/3/link-out.mp4"), std::nullopt, "", 403},
      {"missing file", "GET", target(root_ / "data/storyboard_videos/3/none.mp4"), std::nullopt, "", 403},
      {"relative path", "GET", "/" + token() + "/storyboard_videos%2F3%2Fclip.mp4", std::nullopt, "", 400},
      {"escaped NUL", "GET", "/" + token() + "/" + clip + "%00.txt", std::nullopt, "", 400},
      {"bad escape", "GET", "/" + token() + "/" + clip + "%zz", std::nullopt, "", 400},
      {"a body", "GET", target(clip_), std::nullopt, "Content-Length: 5\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = ask(c.method, c.target, c.extra, c.host);
    EXPECT_EQ(reply.status, c.status) << reply.head;
    // A refusal has no body, gives the page no cross-origin access and ends the connection.
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(header_value(reply, "Access-Control-Allow-Origin"), "(none)");
    EXPECT_TRUE(reply.closed);
  }
  EXPECT_EQ(header_value(ask("POST", target(clip_)), "Allow"), "GET, HEAD");
  // No Host header at all, and a head that is not HTTP.
  for (const std::string& raw : {"GET " + target(clip_) + " HTTP/1.1\r\n\r\n", std::string("hello\r\n\r\n"),
                                 "GET " + target(clip_) + " HTTP/2\r\nHost: " + host() + "\r\n\r\n"}) {
    // These heads fail for different reasons, so either status is accepted; each needs a new
    // connection.
    Client client(listener_->port());
    client.send(raw);
    const int status = client.read_reply().status;
    EXPECT_TRUE(status == 403 || status == 400) << raw << " answered " << status;
  }
}

TEST_F(MediaListenerTest, EachStartMakesANewTokenOnItsOwnPort) {
  ASSERT_TRUE(listener_);
  std::set<std::string> tokens{token()};
  // Each extra listener ends with its turn of the loop, so a later one may get the same port
  // again. The port is therefore compared only with the fixture's listener, which is still
  // running, while the tokens are gathered in a set.
  for (int i = 0; i < 3; ++i) {
    auto other =
        MediaListener::start(AssetScope({"$APPDATA/storyboard_videos/**/*"}, root_ / "data"), "quarnelle://localhost");
    ASSERT_TRUE(other.has_value());
    const std::string base = (*other)->stream_base();
    EXPECT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
    const std::string origin = (*other)->origin() + "/";
    const std::string made = base.substr(origin.size(), base.size() - origin.size() - 1);
    EXPECT_EQ(made.size(), 32u) << "128 bits as hex";
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos) << made;
    EXPECT_TRUE(tokens.insert(made).second) << "a token came twice";
    EXPECT_NE((*other)->port(), listener_->port());
  }
  // One listener's token opens nothing on another.
  auto other =
      MediaListener::start(AssetScope({"$APPDATA/storyboard_videos/**/*"}, root_ / "data"), "quarnelle://localhost");
  ASSERT_TRUE(other.has_value());
  Client client((*other)->port());
  // The Host is right for this second listener, so the 404 can only come from the other listener's
  // token.
  client.send("GET " + target(clip_) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string((*other)->port()) + "\r\n\r\n");
  EXPECT_EQ(client.read_reply().status, 404);
}

TEST_F(MediaListenerTest, EndingTheListenerEndsItsConnections) {
  ASSERT_TRUE(listener_);
  // Saved now, because the listener can't be asked for its port after the reset.
  const std::uint16_t port = listener_->port();
  // This one never sends a request, and the next has had its reply and stays open for another.
  // Both may leave the listener waiting for input, so the reset must end such connections as well.
  Client idle(port);  // connected, sends nothing
  Client reading(port);
  reading.send("GET " + target(clip_) + " HTTP/1.1\r\nHost: " + host() + "\r\nRange: bytes=0-9\r\n\r\n");
  EXPECT_EQ(reading.read_reply().status, 206);
  listener_.reset();  // returns only once every connection's thread has ended
  // No head arrives on either connection, so read_reply reports them closed. A new connection then
  // fails because nothing listens on the port.
  EXPECT_TRUE(idle.read_reply().closed);
  EXPECT_TRUE(reading.read_reply().closed);
  EXPECT_FALSE(Client(port).connected());
}

TEST(MediaListenerRules, RequestHeadsParseOnlyAsHttpOneWrites) {
  struct Case {
    std::string head;
    bool parses;
    std::string method = "";
    std::string target = "";
    std::string host = "";
  };
  // The heads come without their closing blank line. Header names match in any letter case and
  // values lose the blanks around them. A head without Host still parses and gives an empty host
  // here, so refusing it is left to a later step. Doubled or leading blanks, a blank before the
  // colon and folded lines all fail the parse.
  const Case cases[] = {
      {"GET /a HTTP/1.1\r\nHost: h:1", true, "GET", "/a", "h:1"},
      {"HEAD /a HTTP/1.0\r\nhost:   h:1  ", true, "HEAD", "/a", "h:1"},
      {"GET /a HTTP/1.1\r\nRange: bytes=0-\r\nHOST: h", true, "GET", "/a", "h"},
      {"GET /a HTTP/1.1", true, "GET", "/a", ""},
      {"GET /a HTTP/2", false},
      {"GET /a", false},
      {"GET  /a HTTP/1.1", false},
      {" GET /a HTTP/1.1", false},
      {"G(T /a HTTP/1.1", false},
      {"GET /a HTTP/1.1\r\nHost : h", false},
      {"GET /a HTTP/1.1\r\n folded: line", false},
      {"GET /a HTTP/1.1\r\nno colon", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const auto parsed = parse_request_head(c.head);
    // Stops at the first mismatch, so that parsed is not read below when it is empty.
    ASSERT_EQ(parsed.has_value(), c.parses);
    if (!parsed) continue;
    EXPECT_EQ(parsed->method, c.method);
    EXPECT_EQ(parsed->target, c.target);
    EXPECT_EQ(std::string(parsed->header("host").value_or("")), c.host);
  }
  struct Decoding {
    std::string text;
    std::optional<std::string> decoded;
  };
  // Escapes decode to bytes, so the three for 一 join into one UTF-8 character, and hex digits may
  // be in either case. An escape that is cut short, not hex or a NUL rejects the whole text.
  const Decoding decodings[] = {
      {"%2Fhome%2F%E4%B8%80.mp4", "/home/一.mp4"},
      {"/plain/path", "/plain/path"},
      {"a%2", std::nullopt},
      {"a%", std::nullopt},
      {"%G0", std::nullopt},
      {"%00", std::nullopt},
      {"%2f", "/"},
  };
  for (const auto& d : decodings) EXPECT_EQ(percent_decoded(d.text), d.decoded) << d.text;
}

TEST(MediaListenerRules, ThePagePolicyGainsExactlyTheListenersOrigin) {
  const std::string origin = "http://127.0.0.1:4242";
  struct Case {
    std::string policy;
    std::string widened;
  };
  // An existing media-src gains the origin at its end. Without one, a new media-src copies the
  // default-src sources first, because it replaces default-src for media and would otherwise take
  // away what was allowed. 'none' is dropped, since it has meaning only when it stands alone. With
  // neither directive, media is not restricted and the policy stays as it is.
  const Case cases[] = {
      {"default-src 'self'; media-src 'self' asset: blob:; connect-src 'self' asset:",
       "default-src 'self'; media-src 'self' asset: blob: http://127.0.0.1:4242; connect-src 'self' asset:"},
      {"default-src 'self' asset:; img-src data:",
       "default-src 'self' asset:; img-src data:; media-src 'self' asset: "
       "http://127.0.0.1:4242"},
      {"default-src 'none';", "default-src 'none'; media-src http://127.0.0.1:4242"},
      {"img-src 'self'", "img-src 'self'"},
      {"media-src 'none'", "media-src http://127.0.0.1:4242"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_media_origin(c.policy, origin), c.widened) << c.policy;
}

}  // namespace
}  // namespace ferrowick::shell
