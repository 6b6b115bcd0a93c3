#pragma once
// The loopback media listener: the page's player reads clips, speech and
// films from it over http, in the ranges it asks for, straight from the file.
//
// The window's media player takes http but not the program's own schemes,
// and reading a file into the page first (a blob) costs the page a copy of
// it, holds up its start for as long as the read takes, and now and then
// hands the player bytes it refuses. So the listener, started with the shell
// and ended with it:
// - is bound to 127.0.0.1 on a port the system picks;
// - answers only requests that media_listener_rules.h accepts: GET and HEAD,
//   the Host header its own "127.0.0.1:<port>", the target under a random
//   128-bit token made anew at each start (kept in memory only, never
//   written to a log or a file);
// - serves only files the media scheme would serve (media_answer.h: inside
//   the media folders, links resolved, none leading out), in the byte ranges
//   asked for, read piece by piece (no file is ever held whole), with
//   "Cache-Control: no-store" so that no process keeps a copy;
// - allows cross-origin reads for the page's own origin only.
//
// Thread-safety: the accessors are safe from any thread; connections are
// served on threads of their own, at most kMaxConnections at once.

#include <cstdint>
#include <memory>
#include <string>

#include "ferrowick/shell/asset_scope.h"
#include "shared/app_error.h"

namespace ferrowick::shell {

class MediaListener {
 public:
  static constexpr std::size_t kMaxConnections = 32;

  // Starts listening; `page_origin` is the one origin allowed to read
  // ("quarnelle://localhost").
  static quarnelle::Result<std::unique_ptr<MediaListener>> start(AssetScope scope, std::string page_origin);

  MediaListener(const MediaListener&) = delete;
  MediaListener& operator=(const MediaListener&) = delete;
  // Stops accepting, ends the open connections and waits for their threads.
  ~MediaListener();

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>", what the page's policy allows media from.
  std::string origin() const;
  // "<origin>/<token>/": a stream address is this and the file's
  // percent-encoded absolute path. Only the page is given it.
  std::string stream_base() const;

  struct State;

 private:
  explicit MediaListener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ferrowick::shell
