#include "support/work_fixture.h"

#include "database/statement.h"

namespace quarnelle::testing {

ojson WorkTest::ok(std::string_view command, const ojson& args) const {
  CommandReply reply = app.invoke(command, args);
  EXPECT_EQ(reply.kind, CommandReplyKind::ok) << command << " " << args.dump() << " -> " << reply.value.dump();
  return reply.value;
}

void WorkTest::expect_error(const CommandReply& reply, std::string_view code, std::string_view message) {
  ASSERT_EQ(reply.kind, CommandReplyKind::error) << reply.value.dump();
  EXPECT_EQ(reply.value.value("code", ""), code) << reply.value.dump();
  EXPECT_EQ(reply.value.value("message", ""), message) << reply.value.dump();
}

std::int64_t WorkTest::new_work(std::string_view title) const {
  return ok("create_project", {{"input", {{"title", title}}}}).get<std::int64_t>();
}

std::int64_t WorkTest::new_chapter(std::int64_t project_id, std::string_view title, std::string_view content) const {
  return ok("create_chapter", {{"input", {{"project_id", project_id}, {"title", title}, {"content", content}}}})
      .get<std::int64_t>();
}

std::int64_t WorkTest::new_provider(std::string_view kind, std::string_view endpoint, std::string_view model,
                                   std::string_view key) const {
  ojson input = {{"name", std::string(kind) + " vendor"}, {"endpoint", endpoint}, {"model", model}, {"kind", kind},
                 {"enabled", true}};
  if (!key.empty()) input["api_key"] = key;
  return ok("create_provider", {{"input", input}}).get<std::int64_t>();
}

void WorkTest::exec(std::string_view sql) const {
  auto done = app.state().db.with_lock([&](database::Connection& c) { return c.exec_batch(sql); });
  ASSERT_TRUE(done) << sql << ": " << done.error().text;
}

std::int64_t WorkTest::count(std::string_view sql) const {
  auto value = app.state().db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
    QN_TRY(auto st, c.prepare(sql));
    QN_CHECK(st.step());
    return st.row().integer(0);
  });
  EXPECT_TRUE(value) << sql;
  return value ? *value : -1;
}

std::string WorkTest::text(std::string_view sql) const {
  auto value = app.state().db.with_lock([&](database::Connection& c) -> Result<std::string> {
    QN_TRY(auto st, c.prepare(sql));
    QN_CHECK(st.step());
    return st.row().text(0);
  });
  EXPECT_TRUE(value) << sql;
  return value ? *value : std::string();
}

}  // namespace quarnelle::testing
