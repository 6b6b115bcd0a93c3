#pragma once
// The RPC host's HTTP server: the HTTP library's routing and request
// handling, over connections served by this class. Each accepted connection
// has Nagle's algorithm switched off and is read and written through a
// ConnectionStream, so a reply goes out in one write, a request head over the
// limits is answered 431, a request that reads on past its budget 413, and
// the connection closed. A reply that says "Connection: close" does close the
// connection (the library would read on), after the client has had a moment
// to take the reply. Each connection has a thread of its own
// (ConnectionThreads). A connection over the limit is served in the place of
// the one that has waited longest for its client (WaitingConnections); when
// none waits, it is answered 503 and closed at once. While a request's
// handler runs, it may watch its connection for the client hanging up
// (HangUpWatch).

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "rpc/connection_stream.h"
#include "rpc/connection_threads.h"
#include "rpc/hang_up_watch.h"
#include "rpc/waiting_connections.h"

namespace quarnelle::rpc {

class RpcHttpServer final : public httplib::Server {
 public:
  RpcHttpServer(RequestLimits request_limits, std::size_t max_connections);

  // Called by a request's handler: watches the connection it came on for
  // the client hanging up, until the scope ends (before the reply is sent).
  // Null when called on a thread that serves no connection.
  std::unique_ptr<HangUpWatch::Scope> watch_client_hang_up();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Serves the connection's requests; true when it is to linger before it
  // closes.
  bool serve(ConnectionStream& stream);
  // The library's handling of one request. Newer versions of the library take
  // the connection's addresses as arguments, older ones ask the stream.
  template <typename Self>
  static bool process_one(Self& self, ConnectionStream& stream, bool last, bool& connection_closed);
  bool serving() const { return svr_sock_ != INVALID_SOCKET; }

  RequestLimits request_limits_;
  WaitingConnections waiting_;
  HangUpWatch hang_ups_;
  // The socket each connection's thread serves: a handler runs on the thread
  // of its connection.
  std::mutex served_mutex_;
  std::map<std::thread::id, int> served_sockets_;
  // The task queue of the running listen(), which owns it: set when listen()
  // begins, before any connection is accepted.
  ConnectionThreads* connection_threads_ = nullptr;
};

}  // namespace quarnelle::rpc
