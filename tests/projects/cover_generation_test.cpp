// A work's cover painted by the image vendor (a fake on loopback).

#include <fmt/format.h>

#include "services/projects/project_cover_generation.h"
#include "shared/atomic_file.h"
#include "shared/time_format.h"
#include "support/fake_vendor.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

TEST(CoverPrompt, BuiltFromTheWorkOrTakenAsGiven) {
  struct Case {
    std::string genre, title, summary;
    std::optional<std::string> prompt;
    std::string expected;
  };
  const std::string head = "竖版小说书籍封面插画";
  const std::string tail = "，氛围契合、构图精美、高质量插画，画面不含任何文字";
  const std::vector<Case> cases = {
      {" 玄幻 ", "星河", "", "   ", head + "，玄幻题材，作品《星河》" + tail},
      {"", "", "", std::nullopt, head + tail},
      {"都市", " 夜行 ", " 一个很长的简介，不截断 ", std::nullopt, head + "，都市题材，作品《夜行》，一个很长的简介，不截断" + tail},
      {"都市", "夜行", "", "  深夜的霓虹街道  ", "深夜的霓虹街道"},
  };
  for (const Case& c : cases) {
    Project project;
    project.genre = c.genre;
    project.title = c.title;
    project.summary = c.summary;
    EXPECT_EQ(project_cover_prompt(project, c.prompt), c.expected);
  }
}

SetupOptions with_clock(std::shared_ptr<ManualClock> clock) {
  SetupOptions options;
  options.clock = std::move(clock);
  return options;
}

class CoverGeneration : public WorkTest {
 protected:
  CoverGeneration() : CoverGeneration(std::make_shared<ManualClock>()) {}
  explicit CoverGeneration(std::shared_ptr<ManualClock> clock) : WorkTest(with_clock(clock)), clock_(std::move(clock)) {}
  std::string stamp() const { return format_local_time(clock_->wall_now(), LocalStampFormat::Compact); }

  std::shared_ptr<ManualClock> clock_;
  FakeVendor vendor;
};

TEST_F(CoverGeneration, PaintsAndSetsTheCover) {
  std::int64_t work = new_work("星河");
  expect_error(call("generate_project_cover", {{"projectId", 404}}), "NOT_FOUND", "未找到: 作品 '404' 不存在");
  CommandReply none = call("generate_project_cover", {{"projectId", work}});
  expect_error(none, "PROVIDER_NOT_CONFIGURED", "尚未配置生图供应商，请在 设置 → 生图 添加并启用");
  EXPECT_EQ(none.value["kind"], "image");
  EXPECT_FALSE(fs::exists(app.data_dir() / "project_covers"));

  new_provider("image", vendor.url("/v1"), "cover-model", "sk-cover");
  const std::string path = ok("generate_project_cover", {{"projectId", work}, {"prompt", nullptr}});
  EXPECT_EQ(path, fmt::format("project_covers/{}_{}.png", work, stamp()));
  EXPECT_EQ(ok("get_project", {{"id", work}})["cover_path"], path);
  EXPECT_EQ(read_file_bytes(app.data_dir() / path)->substr(0, 4), "\x89PNG");
  ojson sent = vendor.last_request().json();
  EXPECT_EQ(sent["prompt"], "竖版小说书籍封面插画，作品《星河》，氛围契合、构图精美、高质量插画，画面不含任何文字");
  EXPECT_EQ(sent["model"], "cover-model");
  EXPECT_FALSE(sent.contains("negative_prompt") || sent.contains("seed") || sent.contains("image"));

  // A picture fetched by URL keeps the URL's extension; a vendor refusal is the error.
  clock_->advance(std::chrono::seconds(1));
  vendor.enqueue(ScriptedAnswer::json(200, {{"data", {{{"url", vendor.url("/files/cover.webp")}}}}}));
  EXPECT_EQ(ok("generate_project_cover", {{"projectId", work}, {"prompt", " 霓虹 "}}),
            fmt::format("project_covers/{}_{}.webp", work, stamp()));
  EXPECT_TRUE(fs::exists(app.data_dir() / path));  // the earlier cover stays
  vendor.enqueue(ScriptedAnswer::text(403, "no"));
  expect_error(call("generate_project_cover", {{"projectId", work}}), "INTERNAL",
               "出图失败（HTTP 403）：无权调用该生图模型（Key 未开通或越权），请在供应商后台确认权限。原始响应：no");
}

}  // namespace
}  // namespace quarnelle::testing
