/*
 * Builds a headless app for each test and seeds its database, so that AI code can run against a
 * fake chat vendor. The constructor creates the app on the fixture's clock and registers the
 * vendor through the `create_provider` command, while works, chapters and characters are inserted
 * as rows directly. The database helpers each hold the connection lock for a single call and hand
 * back a row id or the first column of a query. Circuit breaker state is shared across the
 * process, so it is reset on both sides of a test.
 */
#include "ai/ai_fixture.h"

#include "brenlow/client/transport_error.h"
#include "brenlow/retry/circuit_breaker.h"
#include "database/statement.h"

namespace quarnelle::testing {
namespace {

// The app shares ownership of the same clock object the fixture keeps, which is why advancing the
// fixture's clock wakes work sleeping inside the app.
std::unique_ptr<TestApp> make_app(std::shared_ptr<ManualClock> clock) {
  SetupOptions options;
  options.clock = std::move(clock);
  return std::make_unique<TestApp>(options);
}

}  // namespace

// Members initialise in declaration order: `clock` and `vendor` exist before the app is made, and
// `app` is bound to an already filled holder.
AiTest::AiTest() : app_holder(make_app(clock)), app(*app_holder) {
  // Each test starts with a closed circuit, whatever earlier tests did.
  brenlow::circuit_record_success();
  // Has to run in the body, since it needs both the running app and the vendor's URL.
  provider = add_provider();
}

AiTest::~AiTest() { brenlow::circuit_record_success(); }

std::int64_t AiTest::add_provider(bool anthropic, std::string_view model) const {
  ojson input = {{"name", anthropic ? "claude" : "fake"},
                 {"endpoint", vendor.url(anthropic ? "/anthropic" : "/v1")},
                 {"model", model},
                 {"kind", "chat"},
                 {"enabled", true},
                 {"api_key", "sk-test"}};
  // `extra` is passed as a string that contains JSON, not as a nested object.
  if (anthropic) input["extra"] = R"({"protocol":"anthropic"})";
  auto reply = app.invoke("create_provider", {{"input", input}});
  // A fatal assertion cannot be used in a function that returns a value, so a refused command is
  // reported here with its reply and the conversion below is still attempted.
  EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
  return reply.value.get<std::int64_t>();
}

std::int64_t AiTest::add_work(std::string_view title, std::string_view content_type, std::string_view genre,
                              std::string_view summary) const {
  return app.state()
      .db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
        QN_TRY(auto st, c.prepare("INSERT INTO project (title, content_type, genre, summary) VALUES (?1, ?2, ?3, ?4)"));
        QN_CHECK(st.bind_all(title, content_type, genre, summary));
        QN_CHECK(st.run());
        // Read under the same lock as the insert, so no other insert on this connection can
        // replace the id.
        return c.last_insert_rowid();
      })
      .value();
}

std::int64_t AiTest::add_chapter(std::int64_t project_id, std::string_view title, std::string_view content,
                                 std::int64_t order_index, std::string_view outline, std::string_view summary) const {
  return app.state()
      .db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
        QN_TRY(auto st, c.prepare("INSERT INTO chapter (project_id, title, content, word_count, order_index, outline, "
                                  "summary) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        // `word_count` is seeded with the byte length: "旧稿" stores 6 in UTF-8.
        QN_CHECK(st.bind_all(project_id, title, content, static_cast<std::int64_t>(content.size()), order_index,
                             outline, summary));
        QN_CHECK(st.run());
        return c.last_insert_rowid();
      })
      .value();
}

std::int64_t AiTest::add_character(std::int64_t project_id, std::string_view name, std::string_view role,
                                   std::string_view traits_json, std::string_view voice_id) const {
  return app.state()
      .db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
        QN_TRY(auto st, c.prepare("INSERT INTO character (project_id, name, role, traits, voice_id) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5)"));
        QN_CHECK(st.bind_all(project_id, name, role, traits_json, voice_id));
        QN_CHECK(st.run());
        return c.last_insert_rowid();
      })
      .value();
}

void AiTest::exec(std::string_view sql) const {
  auto done = app.state().db.with_lock([&](database::Connection& c) { return c.exec_batch(std::string(sql)); });
  // A failure here returns from `exec` alone; the calling test carries on.
  ASSERT_TRUE(done) << done.error().text;
}

std::int64_t AiTest::count(std::string_view sql) const {
  return app.state()
      .db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
        QN_TRY(auto st, c.prepare(sql));
        QN_TRY(bool row, st.step());
        // No row reads as 0, so a query that matches nothing looks the same as a stored 0.
        if (!row) return 0;
        return st.column_int64(0);
      })
      .value();
}

std::string AiTest::text(std::string_view sql) const {
  return app.state()
      .db.with_lock([&](database::Connection& c) -> Result<std::string> {
        QN_TRY(auto st, c.prepare(sql));
        QN_TRY(bool row, st.step());
        if (!row) return std::string();
        return st.column_text(0);
      })
      .value();
}

std::vector<brenlow::ChatMessage> AiTest::last_messages() const {
  std::vector<brenlow::ChatMessage> out;
  const auto body = vendor.last_request().json();
  // Each `content` must be a plain string; a list of content blocks would make `get` throw.
  for (const auto& m : body["messages"])
    out.push_back({m["role"].get<std::string>(), m["content"].get<std::string>()});
  return out;
}

brenlow::ChatProviderConfig AiTest::vendor_config() const {
  return {vendor.url("/v1"), "fake-model", "sk-test", false, brenlow::build_chat_http_client()};
}

ScriptedAnswer chat_answer(const std::string& text) { return ScriptedAnswer::json(200, openai_chat_body(text)); }

ScriptedAnswer stream_answer(const std::vector<std::string>& pieces) {
  return ScriptedAnswer::stream(openai_stream_chunks(pieces));
}

}  // namespace quarnelle::testing
