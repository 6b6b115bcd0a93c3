#pragma once
// The RPC host's HTTP server: the HTTP library's routing and request
// handling, over connections served by this class. Each accepted connection
// has Nagle's algorithm switched off and is read and written through a
// ConnectionStream, so a reply goes out in one write and a request head over
// the limits is answered 431 and the connection closed. A reply that says
// "Connection: close" does close the connection (the library would read on),
// after the client has had a moment to take the reply.

#include <httplib.h>

#include "rpc/connection_stream.h"

namespace quarnelle::rpc {

class RpcHttpServer final : public httplib::Server {
 public:
  explicit RpcHttpServer(HeadLimits head_limits) : head_limits_(head_limits) {}

 private:
  bool process_and_close_socket(socket_t sock) override;
  // The next request has begun before the keep-alive time runs out and while
  // the server runs.
  bool next_request_arrives(const ConnectionStream& stream) const;

  HeadLimits head_limits_;
};

}  // namespace quarnelle::rpc
