// An AI client's whole road into the core: setup_mcp_for_client writes the
// entry, Node's MCP SDK client starts the real quarnelle-mcp from it, and the
// call reaches the core's RPC host on 127.0.0.1; the audit row names the
// token made for the client.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "film/media_fixtures.h"
#include "services/client_integration/client_setup.h"
#include "services/mcp/rpc_endpoint.h"
#include "services/media_tasks/media_tasks.h"
#include "support/hanging_vendor.h"
#include "support/processes_mentioning.h"
#include "support/run_program.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

class RpcEndToEnd : public WorkTest {
 protected:
  RpcEndToEnd() {
    const char* home = std::getenv("HOME");
    saved_home_ = home ? std::optional<std::string>(home) : std::nullopt;
    fs::create_directories(root_.path() / "home");
    fs::create_directories(root_.path() / "program");
    fs::create_symlink(QUARNELLE_MCP_BINARY, root_.path() / "program" / "quarnelle-mcp");
    ::setenv("HOME", (root_.path() / "home").c_str(), 1);
    // The host publishes its endpoint file once it has bound its port.
    for (int i = 0; i < 2000 && !fs::exists(app.data_dir() / "mcp-rpc.json"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An entry written for `token_name`; the path of its configuration file.
  fs::path set_up_client(std::string_view token_name) const {
    auto input = client_integration::decode_record(ojson{{"client", "cursor"}, {"tokenName", token_name}},
                                                   RecordTag<client_integration::SetupInput>{});
    EXPECT_TRUE(input.has_value());
    if (!input) return {};
    auto setup = client_integration::setup_mcp_for_client(app.state().db, app.data_dir(), *input,
                                                          root_.path() / "program" / "quarnelle");
    EXPECT_TRUE(setup.has_value()) << display_app_error(setup.error());
    return setup ? fs::path(setup->config_path) : fs::path();
  }
  // The data a tool answered through the started quarnelle-mcp.
  ojson call_over_stdio(const fs::path& config, std::string_view tool, const ojson& args) const {
    ProgramOutcome outcome =
        run_program({QUARNELLE_NODE, QUARNELLE_NODE_CLIENT, config.string(), std::string(tool), args.dump()});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    ojson result = ojson::parse(outcome.output, nullptr, false);
    EXPECT_FALSE(result.value("isError", true)) << outcome.output;
    if (!result.is_object() || !result.contains("content")) return {};
    return ojson::parse(result["content"][0]["text"].get<std::string>(), nullptr, false);
  }

  ~RpcEndToEnd() override {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }

  TempDir root_{"quarnelle-end-to-end"};

 private:
  std::optional<std::string> saved_home_;
};

TEST_F(RpcEndToEnd, AClientSetUpByTheProgramListsTheWorks) {
  new_work("第一本书");
  auto input = client_integration::decode_record(ojson{{"client", "cursor"}, {"tokenName", "端到端"}},
                                                 RecordTag<client_integration::SetupInput>{});
  ASSERT_TRUE(input.has_value());
  auto setup = client_integration::setup_mcp_for_client(app.state().db, app.data_dir(), *input,
                                                        root_.path() / "program" / "quarnelle");
  ASSERT_TRUE(setup.has_value()) << display_app_error(setup.error());

  ProgramOutcome outcome = run_program({QUARNELLE_NODE, QUARNELLE_NODE_CLIENT, setup->config_path, "list_projects"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  ojson result = ojson::parse(outcome.output);
  EXPECT_FALSE(result.value("isError", false)) << outcome.output;
  ojson works = ojson::parse(result["content"][0]["text"].get<std::string>());
  ASSERT_EQ(works.size(), 1u);
  EXPECT_EQ(works[0]["title"], "第一本书");

  EXPECT_EQ(text("SELECT source || '|' || tool || '|' || ok FROM mcp_audit ORDER BY id DESC LIMIT 1"),
            "端到端|list_projects|1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token WHERE name = '端到端' AND last_used_at IS NOT NULL"), 1);

  // Removing the entry deletes its token: a client that kept the old entry
  // is refused with the host's own words.
  const fs::path kept = root_.path() / "kept.json";
  fs::copy_file(setup->config_path, kept);
  ok("remove_mcp_from_client", {{"client", "cursor"}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token WHERE name = '端到端'"), 0);
  ProgramOutcome refused = run_program({QUARNELLE_NODE, QUARNELLE_NODE_CLIENT, kept.string(), "list_projects"});
  ASSERT_EQ(refused.exit_code, 0) << refused.output;
  ojson refusal = ojson::parse(refused.output);
  EXPECT_TRUE(refusal.value("isError", false)) << refused.output;
  EXPECT_EQ(refusal["content"][0]["text"], "[auth] 无效 token");
}

TEST_F(RpcEndToEnd, ACallOverTheHostsTwoMebibytesIsNamedTooLargeAndChangesNothing) {
  const std::int64_t work = new_work("长篇");
  const std::int64_t chapter = new_chapter(work, "一", "原文");
  auto input = client_integration::decode_record(ojson{{"client", "cursor"}, {"tokenName", "长文"}},
                                                 RecordTag<client_integration::SetupInput>{});
  ASSERT_TRUE(input.has_value());
  auto setup = client_integration::setup_mcp_for_client(app.state().db, app.data_dir(), *input,
                                                        root_.path() / "program" / "quarnelle");
  ASSERT_TRUE(setup.has_value()) << display_app_error(setup.error());
  const auto call_with_content = [&](std::size_t bytes) {
    const fs::path args = root_.path() / "args.json";
    std::ofstream(args) << ojson{{"chapter_id", chapter}, {"content", std::string(bytes, 'x')}}.dump();
    ProgramOutcome outcome = run_program(
        {QUARNELLE_NODE, QUARNELLE_NODE_CLIENT, setup->config_path, "update_chapter_content", "@" + args.string()});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output.substr(0, 500);
    return ojson::parse(outcome.output, nullptr, false);
  };

  ojson refused = call_with_content(5'000'000);
  EXPECT_TRUE(refused.value("isError", false)) << refused.dump().substr(0, 500);
  const std::string shown = refused["content"][0]["text"];
  EXPECT_TRUE(shown.starts_with("请求过大：本次调用的请求共 500")) << shown;
  EXPECT_NE(shown.find("超过 Quarnelle 主应用可接受的 2 MiB"), std::string::npos) << shown;
  EXPECT_EQ(text(fmt::format("SELECT content FROM chapter WHERE id = {}", chapter)), "原文");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter_version"), 0);

  // A long chapter within the limit is written.
  ojson written = call_with_content(1'500'000);
  EXPECT_FALSE(written.value("isError", true)) << written.dump().substr(0, 500);
  EXPECT_EQ(count(fmt::format("SELECT length(content) FROM chapter WHERE id = {}", chapter)), 1'500'000);
}

TEST_F(RpcEndToEnd, AChapterFilmAnswersItsRunningTaskAndIsFollowedToItsEnd) {
  const std::int64_t work = new_work("雨夜");
  const std::int64_t chapter = new_chapter(work, "第一章");
  for (int i = 0; i < 3; ++i) {
    const std::int64_t shot =
        ok("create_storyboard_shot", {{"input", {{"project_id", work}, {"chapter_id", chapter}}}});
    const std::string rel = fmt::format("storyboard_videos/{}/shot_{}.mp4", work, shot);
    make_test_clip(app.data_dir() / rel, 720, 1280, 1.0);
    auto task = insert_media_task(app.state(), shot, "video", std::nullopt);
    ASSERT_TRUE(task);
    ASSERT_TRUE(complete_media_task(app.state(), *task, rel));
  }
  const fs::path config = set_up_client("成片");

  ojson submitted = call_over_stdio(config, "generate_chapter_film", {{"project_id", work}, {"chapter_id", chapter}});
  EXPECT_EQ(submitted["status"], "running") << submitted.dump();
  EXPECT_EQ(submitted["result_path"], nullptr);
  for (int attempt = 0; attempt < 3000 && text(fmt::format("SELECT status FROM film_task WHERE id = {}",
                                                           submitted.value("id", 0))) == "running";
       ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  ojson films = call_over_stdio(config, "list_film_tasks", {{"chapter_id", chapter}});
  ASSERT_EQ(films.size(), 1u) << films.dump();
  EXPECT_EQ(films[0]["id"], submitted["id"]);
  EXPECT_EQ(films[0]["status"], "done") << films.dump();
  EXPECT_EQ(films[0]["result_absolute_path"], (app.data_dir() / films[0]["result_path"].get<std::string>()).string());
  EXPECT_TRUE(fs::is_regular_file(films[0]["result_absolute_path"].get<std::string>()));
}

// An AI client cancels writing calls while the model is still at work, one
// after another in one session: each call's request to the vendor is
// dropped within a few seconds of its cancel, whether the answer is awaited
// whole or streamed, while quarnelle-mcp runs on (it still answers a ping
// long after), so the cancel is what stopped it. Before, the vendor worked
// on to its end.
TEST_F(RpcEndToEnd, ACancelledCallDropsItsRequestToTheVendor) {
  HangingVendor vendor;
  const std::int64_t provider = new_provider("chat", vendor.url("/v1"), "slow-model", "sk-slow");
  new_provider("image", vendor.url("/v1"), "slow-painter", "sk-slow");
  const std::int64_t work = new_work("雨夜");
  const std::int64_t chapter = new_chapter(work, "第一章", "雨夜里，林雨推开了旧书店的门。");
  // The portrait's prompt is written already, so its one request is the
  // picture's.
  exec(fmt::format(
      "INSERT INTO character (project_id, name, role, image_prompt) VALUES ({}, '林雨', '主角', '短发，风衣，雨夜')",
      work));
  const std::int64_t character = count("SELECT max(id) FROM character");
  exec(
      fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, "
                  "image_prompt) VALUES ({}, {}, 1, 0, '中景', '雨夜，旧书店门口')",
                  work, chapter));
  const std::int64_t shot = count("SELECT max(id) FROM storyboard_shot");
  const fs::path config = set_up_client("取消");

  struct Case {
    const char* tool;
    ojson args;
    bool streamed;
  };
  const std::vector<Case> cases{
      {"ai_suggest_topics", {{"idea", "雨夜"}, {"provider_id", provider}}, false},
      {"ai_generate_outline", {{"premise", "雨夜里的旧书店"}, {"provider_id", provider}}, true},
      {"ai_generate_storyboard", {{"project_id", work}, {"chapter_id", chapter}, {"provider_id", provider}}, true},
      {"ai_summarize_chapter", {{"chapter_id", chapter}, {"provider_id", provider}}, false},
      {"ai_generate_character_prompt", {{"name", "林雨"}, {"provider_id", provider}}, false},
      {"recommend_character_voice", {{"character_id", character}}, false},
      {"generate_shot_image", {{"shot_id", shot}}, false},
      {"generate_character_ref_image", {{"character_id", character}}, false},
  };
  ojson calls = ojson::array();
  for (const auto& c : cases) calls.push_back({{"name", c.tool}, {"arguments", c.args}});

  constexpr int kCancelAfterMs = 1000;
  constexpr int kDropWithinMs = 3000;
  const ProgramOutcome outcome =
      run_program({QUARNELLE_NODE, QUARNELLE_NODE_CLIENT, fmt::format("--cancel-after={}", kCancelAfterMs),
                   fmt::format("--stay={}", kDropWithinMs + 2000), config.string(), calls.dump()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_EQ(outcome.output, fmt::format(R"({{"cancelled":{}}})", cases.size()));

  // One request a call: none was tried again.
  const auto holds = vendor.holds();
  ASSERT_EQ(holds.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].tool);
    EXPECT_EQ(holds[i].streamed, cases[i].streamed);
    EXPECT_EQ(text(fmt::format("SELECT group_concat(ok) FROM mcp_audit WHERE tool = '{}'", cases[i].tool)), "0");
    if (!holds[i].held) {
      ADD_FAILURE() << "the vendor's request was never dropped";
      continue;
    }
    EXPECT_GE(holds[i].held->count(), kCancelAfterMs - 500);
    EXPECT_LE(holds[i].held->count(), kCancelAfterMs + kDropWithinMs);
  }
  // A cancelled summary stores nothing, nor does a cancelled picture.
  EXPECT_EQ(text(fmt::format("SELECT coalesce(summary, '') FROM chapter WHERE id = {}", chapter)), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM shot_image"), 0);
  EXPECT_EQ(text(fmt::format("SELECT coalesce(ref_image_path, '') FROM character WHERE id = {}", character)), "");
  EXPECT_EQ(text("SELECT group_concat(status) FROM media_task WHERE kind = 'image'"), "cancelled");
}

// A render asked for while the program is busy (its database held) and
// given up before it was answered starts nothing: no task is made, and no
// ffmpeg runs once the program is free again. Before, the render started
// after the cancel and ran to its end.
TEST_F(RpcEndToEnd, AChapterFilmCancelledBeforeItsAnswerStartsNoRender) {
  const std::int64_t work = new_work("雨夜");
  const std::int64_t chapter = new_chapter(work, "第一章");
  const std::int64_t shot = ok("create_storyboard_shot", {{"input", {{"project_id", work}, {"chapter_id", chapter}}}});
  const std::string rel = fmt::format("storyboard_videos/{}/shot_{}.mp4", work, shot);
  make_test_clip(app.data_dir() / rel, 720, 1280, 1.0);
  auto media = insert_media_task(app.state(), shot, "video", std::nullopt);
  ASSERT_TRUE(media);
  ASSERT_TRUE(complete_media_task(app.state(), *media, rel));
  const fs::path config = set_up_client("成片取消");

  // The database stays held until a second after the client has sent its
  // cancel, so the call is still waiting when it is given up.
  const fs::path cancelled = root_.path() / "cancelled.txt";
  std::thread busy([&] {
    (void)app.state().db.with_lock([&](database::Connection&) -> Status {
      for (int i = 0; i < 600 && !fs::exists(cancelled); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      return {};
    });
  });
  const ojson calls = ojson::array(
      {{{"name", "generate_chapter_film"}, {"arguments", {{"project_id", work}, {"chapter_id", chapter}}}}});
  const ProgramOutcome outcome =
      run_program({QUARNELLE_NODE, QUARNELLE_NODE_CLIENT, "--cancel-after=1000", "--stay=4000",
                   "--cancelled-file=" + cancelled.string(), config.string(), calls.dump()});
  busy.join();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_EQ(outcome.output, R"({"cancelled":1})");
  EXPECT_EQ(testing::read_file(cancelled), "generate_chapter_film\n");

  // quarnelle-mcp stayed 4 s after the cancel, at least 3 s of them with the
  // database free.
  EXPECT_EQ(count("SELECT COUNT(*) FROM film_task"), 0);
  EXPECT_EQ(processes_mentioning(app.data_dir().string()), std::vector<pid_t>{});
  EXPECT_EQ(text("SELECT group_concat(ok) FROM mcp_audit WHERE tool = 'generate_chapter_film'"), "0");
}

}  // namespace
}  // namespace quarnelle::testing
