// Characters' reference portraits made by the vendors (fakes on loopback): the
// prompt and its fillers, the image prompt written by the chat model first,
// and the portrait drawn by the image vendor.

#include <fmt/format.h>

#include "services/ai/character_ref_generation.h"
#include "shared/atomic_file.h"
#include "shared/time_format.h"
#include "storyboard_fixture.h"
#include "support/fake_vendor.h"
#include "support/log_capture.h"
#include "support/picture_fixtures.h"

namespace quarnelle::testing {
namespace {

TEST(CharacterRefPrompt, FillersAreLeftOutOfTheDescription) {
  struct Case {
    const char* text;
    bool filler;
  };
  // Text is compared after trimming and as a whole: " 暂无 " is a filler, whereas "无名剑客" merely
  // starts with one and the long sentence merely contains one. Empty text does not count as a
  // filler.
  for (const Case& c : std::initializer_list<Case>{{"无", true},      {" 暂无 ", true},     {"未知", true},
                                                   {"待补充", true},  {"略", true},         {"-", true},
                                                   {"/", true},       {"外貌未详", true},   {"性格待补写", true},
                                                   {"", false},       {"无名剑客", false},  {"年约三十，外貌未详之处甚多", false},
                                                   {"黑发", false}}) {
    EXPECT_EQ(is_placeholder_text(c.text), c.filler) << c.text;
  }

  // The description joins the trimmed name, one-liner and appearance, skips the filler in
  // relations, and ends with a fixed request for a frontal half-length portrait.
  Character character;
  character.name = " 林晓 ";
  character.one_liner = "少年剑客";
  character.relations = "暂无";
  character.appearance = " 黑发，青衫 ";
  EXPECT_EQ(character_ref_prompt_text(character, "水墨"),
            "【全片统一画风（务必遵守）】水墨\n\n林晓，少年剑客，黑发，青衫，正面半身肖像，面部清晰自然");
  // Without an art style the header is still written, with nothing after it.
  EXPECT_EQ(character_ref_prompt_text(character, ""),
            "【全片统一画风（务必遵守）】\n\n林晓，少年剑客，黑发，青衫，正面半身肖像，面部清晰自然");
  // A stored image prompt replaces the whole description, including the fixed ending; only the
  // style header stays in front of it.
  character.image_prompt = "  白衣少年，持剑 ";
  EXPECT_EQ(character_ref_prompt_text(character, "水墨"), "【全片统一画风（务必遵守）】水墨\n\n白衣少年，持剑");
}

SetupOptions with_clock(std::shared_ptr<ManualClock> clock) {
  SetupOptions options;
  options.clock = std::move(clock);
  return options;
}

// Gives each test a project with an art style, a fake vendor that answers with a known picture,
// and a manual clock shared with the application, so that prompts, stored paths and file contents
// can be predicted exactly.
class GeneratedPortraits : public StoryboardTest {
 protected:
  // The clock is made before the base class is constructed, since the base needs it in its options
  // and the fixture keeps it too. Creating it in the member's initialiser would be too late.
  GeneratedPortraits() : GeneratedPortraits(std::make_shared<ManualClock>()) {}
  // Bases are initialised before members, so the copy for the options is taken before the pointer
  // is moved into clock_.
  explicit GeneratedPortraits(std::shared_ptr<ManualClock> clock)
      : StoryboardTest(with_clock(clock)), clock_(std::move(clock)) {
    vendor.set_image(png_);
    exec(fmt::format("UPDATE project SET art_style = '水墨国风' WHERE id = {}", work_));
  }

  // The appearance is a filler on purpose, so tests can check that it reaches no prompt. The image
  // prompt is set directly in the database; by default it becomes an empty string, which is the
  // state that makes a preview ask the chat model.
  std::int64_t character(std::string_view image_prompt = "") const {
    const auto id = ok("create_character", {{"input",
                                             {{"project_id", work_},
                                              {"name", "林晓"},
                                              {"one_liner", "少年剑客"},
                                              {"appearance", "待补充"},
                                              {"traits", {"倔强"}}}}})
                        .get<std::int64_t>();
    exec(fmt::format("UPDATE character SET image_prompt = '{}' WHERE id = {}", image_prompt, id));
    return id;
  }
  std::string column(std::int64_t id, std::string_view name) const {
    // SQL NULL is turned into "(null)", so a column that was never set can be told from one
    // holding an empty string.
    return text(fmt::format("SELECT COALESCE({}, '(null)') FROM character WHERE id = {}", name, id));
  }
  // Requests are matched by the end of their path, which leaves out the base path the provider was
  // registered with.
  std::vector<RecordedRequest> posts_to(std::string_view tail) const {
    std::vector<RecordedRequest> found;
    for (auto& request : vendor.requests())
      if (request.method == "POST" && request.path.ends_with(tail)) found.push_back(request);
    return found;
  }
  // Reads the same clock as the application, so it matches the stamp in a generated file name as
  // long as the clock has not been advanced in between.
  std::string stamp() const { return format_local_time(clock_->wall_now(), LocalStampFormat::Compact); }

  std::shared_ptr<ManualClock> clock_;
  FakeVendor vendor;
  const std::string png_ = padded(encode_fixture(solid_picture(8, 8, {9, 8, 7}), PictureFormat::Png), 1500);
};

TEST_F(GeneratedPortraits, APreviewWritesTheMissingImagePromptOnceAndUsesIt) {
  new_provider("chat", vendor.url("/v1"));
  // The spaces around the reply check that it is trimmed before it is stored and used.
  vendor.set_default_reply("  白衣少年，眉目清秀  ");
  const std::int64_t c = character();
  const std::string preview = ok("preview_character_ref_prompt", {{"characterId", c}});
  EXPECT_EQ(column(c, "image_prompt"), "白衣少年，眉目清秀");
  EXPECT_TRUE(preview.starts_with("【全片统一画风（务必遵守）】"));
  EXPECT_TRUE(preview.ends_with("\n\n白衣少年，眉目清秀")) << preview;
  ASSERT_EQ(posts_to("/chat/completions").size(), 1u);
  const std::string asked = posts_to("/chat/completions")[0].body;
  EXPECT_NE(asked.find("林晓"), std::string::npos);
  EXPECT_NE(asked.find("少年剑客"), std::string::npos);
  EXPECT_EQ(asked.find("待补充"), std::string::npos);  // a filler is no description

  EXPECT_EQ(ok("preview_character_ref_prompt", {{"characterId", c}}), preview);
  EXPECT_EQ(posts_to("/chat/completions").size(), 1u);  // a stored prompt is not asked for again
  expect_error(call("preview_character_ref_prompt", {{"characterId", 4242}}), "NOT_FOUND",
               "未找到: 角色 '4242' 不存在");
}

TEST_F(GeneratedPortraits, AChatFailureIsOnlyLoggedAndTheDescriptionStandsIn) {
  const std::int64_t c = character();  // no chat provider at all
  // The capture has to exist before the command runs, because the log line is the only trace of
  // the failure: the command itself succeeds.
  LogCapture log{"quarnelle_lib::services::storyboard"};
  const std::string preview = ok("preview_character_ref_prompt", {{"characterId", c}});
  EXPECT_TRUE(preview.ends_with("\n\n林晓，少年剑客，正面半身肖像，面部清晰自然")) << preview;
  EXPECT_EQ(column(c, "image_prompt"), "");
  // This must end the test when nothing was logged, since back() on an empty list is undefined.
  ASSERT_FALSE(log.messages().empty());
  EXPECT_TRUE(log.messages().back().starts_with(fmt::format("自动生成角色 {} 出图提示词失败（退化身份兜底）: ", c)))
      << log.messages().back();
}

TEST_F(GeneratedPortraits, TheVendorsPortraitBecomesTheCharactersReference) {
  new_provider("image", vendor.url("/v1"), "img-model", "sk-img");
  const std::int64_t c = character("白衣少年");
  const std::string path = ok("generate_character_ref_image", {{"characterId", c}, {"promptOverride", "  侧脸特写 "}});
  EXPECT_EQ(path, fmt::format("character_refs/{}_{}.png", c, stamp()));
  EXPECT_EQ(column(c, "ref_image_path"), path);
  EXPECT_EQ(read_file_bytes(app.data_dir() / path).value(), png_);

  const auto requests = posts_to("/images/generations");
  ASSERT_EQ(requests.size(), 1u);
  const auto body = requests[0].json();
  EXPECT_EQ(body["prompt"], "侧脸特写");  // an override is the whole prompt, without the style header
  EXPECT_EQ(body["image_size"], "720x1280");
  EXPECT_FALSE(body.contains("image"));  // no reference pictures

  // The stamp in the file name counts whole seconds. Without this step the second portrait would
  // get the same name as the first.
  clock_->advance(std::chrono::seconds(1));
  // An override of nothing but blanks counts as none, so the prompt is built from the style header
  // and the stored image prompt again.
  const std::string second = ok("generate_character_ref_image", {{"characterId", c}, {"promptOverride", "   "}});
  EXPECT_NE(second, path);
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / path));  // the earlier portrait stays
  EXPECT_EQ(posts_to("/images/generations")[1].json()["prompt"], "【全片统一画风（务必遵守）】水墨国风\n\n白衣少年");
}

TEST_F(GeneratedPortraits, WithoutAnImageVendorTheWrittenImagePromptStays) {
  new_provider("chat", vendor.url("/v1"));
  vendor.set_default_reply("白衣少年");
  const std::int64_t c = character();
  // The chat model writes the image prompt before the missing image vendor is noticed. The command
  // fails, yet that prompt is kept, while the reference path remains NULL.
  CommandReply reply = call("generate_character_ref_image", {{"characterId", c}});
  ASSERT_EQ(reply.kind, CommandReplyKind::error);
  EXPECT_EQ(reply.value["kind"], "image");
  EXPECT_TRUE(reply.value["message"].get<std::string>().ends_with("尚未配置生图供应商，请在 设置 → 生图 添加并启用"))
      << reply.value.dump();
  EXPECT_EQ(column(c, "image_prompt"), "白衣少年");
  EXPECT_EQ(column(c, "ref_image_path"), "(null)");
  expect_error(call("generate_character_ref_image", {{"characterId", 777}}), "NOT_FOUND", "未找到: 角色 '777' 不存在");
}

}  // namespace
}  // namespace quarnelle::testing
