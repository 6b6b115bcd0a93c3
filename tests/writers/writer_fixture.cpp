#include "writers/writer_fixture.h"

#include <gtest/gtest.h>

namespace quarnelle::testing {

nlohmann::ordered_json ok(const TestApp& app, std::string_view command, const nlohmann::ordered_json& args) {
  CommandReply reply = app.invoke(command, args);
  EXPECT_EQ(reply.kind, CommandReplyKind::ok) << command << " -> " << reply.value.dump();
  return reply.value;
}

std::int64_t new_id(const TestApp& app, std::string_view command, const nlohmann::ordered_json& args) {
  const nlohmann::ordered_json value = ok(app, command, args);
  return value.is_number() ? value.get<std::int64_t>() : 0;
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace quarnelle::testing
