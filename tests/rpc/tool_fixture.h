#pragma once
// Calls tools through the dispatcher with the local caller, as the host does
// after authentication.

#include <string>
#include <string_view>

#include "rpc/dispatcher.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {

class ToolTest : public WorkTest {
 protected:
  // The tool's data; fails the test when the tool fails.
  ojson tool(std::string_view name, const ojson& args = nullptr) const {
    auto result = rpc::dispatch_rpc_tool(app.state(), *app.handle(), name, args, rpc::local_caller());
    EXPECT_TRUE(result.has_value()) << name << ": " << (result ? "" : result.error().message);
    return result ? *result : ojson();
  }
  // "<kind>: <message>" of a failing tool; "ok" when it succeeds.
  std::string failure(std::string_view name, const ojson& args = nullptr) const {
    auto result = rpc::dispatch_rpc_tool(app.state(), *app.handle(), name, args, rpc::local_caller());
    if (result) return "ok";
    return std::string(rpc::rpc_error_kind_name(result.error().kind)) + ": " + result.error().message;
  }
};

}  // namespace quarnelle::testing
