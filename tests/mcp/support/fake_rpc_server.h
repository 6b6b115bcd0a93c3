#pragma once
// A stand-in for the desktop program's local RPC on 127.0.0.1: it records every
// request (body, headers) and answers with scripted replies, by default
// {"ok": true, "data": <the request's args>}. Requests can be held back to
// show that calls run side by side or can be abandoned.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace quarnelle::mcp::testing {

class FakeRpcServer {
 public:
  struct Reply {
    Reply() = default;
    Reply(int status, std::string body, std::string content_type = "application/json", std::string location = {})
        : status(status), body(std::move(body)), content_type(std::move(content_type)), location(std::move(location)) {}

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string location;  // sent as a Location header when not empty
  };
  struct Recorded {
    std::string path;
    std::string body;
    nlohmann::json json;  // the body parsed, or discarded when it is not JSON
    std::string authorization;
    std::string content_type;
    std::string accept;
    bool has_user_agent = false;
  };

  FakeRpcServer();
  ~FakeRpcServer();
  FakeRpcServer(const FakeRpcServer&) = delete;
  FakeRpcServer& operator=(const FakeRpcServer&) = delete;

  int port() const { return port_; }
  // http://127.0.0.1:<port>/mcp-rpc
  std::string url() const;

  // Replies given in order to the next requests; the default reply after that.
  void script(Reply reply);
  void script_json(const nlohmann::json& reply);

  std::vector<Recorded> requests() const;
  // Waits (up to a safety limit) until `count` requests have been received.
  bool wait_for_requests(std::size_t count) const;

  // While holding, requests wait before they are answered.
  void hold();
  void release();
  // Waits until `count` requests are held at once.
  bool wait_for_held(std::size_t count) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Reply> scripted_;
  std::vector<Recorded> recorded_;
  bool holding_ = false;
  std::size_t held_ = 0;
};

// The endpoint file content the desktop program writes.
std::string endpoint_file_json(const std::string& url, const std::string& token);

}  // namespace quarnelle::mcp::testing
