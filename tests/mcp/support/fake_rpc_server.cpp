#include "support/fake_rpc_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace quarnelle::mcp::testing {
namespace {

// Only guards against a hang when something is broken; passing tests never
// come near it.
constexpr auto kSafetyLimit = std::chrono::seconds(60);

}  // namespace

FakeRpcServer::FakeRpcServer() : server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Without it, a reply written in two pieces waits for a delayed ACK (~40 ms).
  server_->set_tcp_nodelay(true);
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Recorded recorded;
    recorded.path = request.path;
    recorded.body = request.body;
    recorded.json = nlohmann::json::parse(request.body, nullptr, false);
    recorded.authorization = request.get_header_value("Authorization");
    recorded.content_type = request.get_header_value("Content-Type");
    recorded.accept = request.get_header_value("Accept");
    recorded.has_user_agent = request.has_header("User-Agent");

    std::unique_lock lock(mutex_);
    recorded_.push_back(recorded);
    changed_.notify_all();
    if (holding_) {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
      --held_;
    }
    Reply reply;
    if (!scripted_.empty()) {
      reply = scripted_.front();
      scripted_.pop_front();
    } else {
      const auto& body = recorded.json;
      nlohmann::json args = body.is_object() && body.contains("args") ? body["args"] : nlohmann::json();
      reply.body = nlohmann::json{{"ok", true}, {"data", args}}.dump();
    }
    response.status = reply.status;
    if (!reply.location.empty()) response.set_header("Location", reply.location);
    response.set_content(reply.body, reply.content_type.c_str());
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake RPC server cannot listen");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket already listens; stop() only works once the accept loop runs.
  while (!server_->is_running()) std::this_thread::yield();
}

FakeRpcServer::~FakeRpcServer() {
  release();
  server_->stop();
  thread_.join();
}

std::string FakeRpcServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp-rpc"; }

void FakeRpcServer::script(Reply reply) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(reply));
}

void FakeRpcServer::script_json(const nlohmann::json& reply) { script(Reply{200, reply.dump(), "application/json"}); }

std::vector<FakeRpcServer::Recorded> FakeRpcServer::requests() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

bool FakeRpcServer::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kSafetyLimit, [&] { return recorded_.size() >= count; });
}

void FakeRpcServer::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void FakeRpcServer::release() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

bool FakeRpcServer::wait_for_held(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kSafetyLimit, [&] { return held_ >= count; });
}

std::string endpoint_file_json(const std::string& url, const std::string& token) {
  return nlohmann::json{{"url", url}, {"token", token}}.dump(2);
}

}  // namespace quarnelle::mcp::testing
