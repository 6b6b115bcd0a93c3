#include "rpc/rpc_host_fixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "services/mcp/rpc_endpoint.h"

namespace quarnelle::testing {

namespace {

ojson read_endpoint_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return ojson::parse(text.str(), nullptr, false);
}

}  // namespace

RpcHostTest::RpcHostTest(SetupOptions options) : WorkTest(std::move(options)) {
  // The host starts as a background task: wait until it has published its
  // endpoint (the file is written after the slot is set).
  const auto file = app.data_dir() / "mcp-rpc.json";
  for (int attempt = 0; attempt < 2000; ++attempt) {
    auto endpoint = mcp::rpc_endpoint_slot(*app.handle())->get();
    if (endpoint) {
      ojson content = read_endpoint_file(file);
      if (content.is_object() && content.value("url", "") == endpoint->url) {
        url = endpoint->url;
        port = endpoint->port;
        local_token = content["token"].get<std::string>();
        // The route is served once listen() runs; a refused connection is
        // retried by the first call below.
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the RPC host did not publish its endpoint";
}

HttpAnswer RpcHostTest::post_raw(const std::string& body, const std::optional<std::string>& authorization,
                                 const std::optional<std::string>& content_type, const std::string& path) const {
  httplib::Headers headers;
  if (authorization) headers.emplace("Authorization", *authorization);
  for (int attempt = 0; attempt < 200; ++attempt) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(600, 0);
    // An empty content type sends no Content-Type header.
    auto result = client.Post(path.c_str(), headers, body, content_type.value_or(""));
    if (result) return HttpAnswer{result->status, result->body};
    // Only before the server has begun to listen.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no answer from the RPC host";
  return {};
}

HttpAnswer RpcHostTest::call_tool(std::string_view tool, const ojson& args,
                                  const std::optional<std::string>& token) const {
  ojson body = {{"tool", tool}};
  if (!args.is_null()) body["args"] = args;
  return post_raw(body.dump(), "Bearer " + token.value_or(local_token));
}

ojson RpcHostTest::data(std::string_view tool, const ojson& args, const std::optional<std::string>& token) const {
  HttpAnswer answer = call_tool(tool, args, token);
  EXPECT_EQ(answer.status, 200) << answer.body;
  ojson reply = ojson::parse(answer.body, nullptr, false);
  EXPECT_EQ(reply.value("ok", false), true) << tool << ": " << answer.body;
  return reply.is_object() && reply.contains("data") ? reply["data"] : ojson();
}

std::string RpcHostTest::new_token(std::string_view name, bool read_only, const ojson& project_ids) const {
  ojson args = {{"name", name}, {"readOnly", read_only}};
  if (!project_ids.is_null()) args["projectIds"] = project_ids;
  return ok("create_mcp_token", args)["token"].get<std::string>();
}

ojson RpcHostTest::last_audit() const {
  ojson rows = ok("list_mcp_audit", {{"limit", 1}});
  return rows.empty() ? ojson() : rows[0];
}

}  // namespace quarnelle::testing
