// What a shot's clip asks for: the allowed lengths, the length that follows
// from the spoken lines, and the motion prompt written from the shot.

#include <gtest/gtest.h>

#include "services/media/shot_video_prompt.h"

namespace quarnelle {
namespace {

TEST(ClipLength, WishesSnapUpToAnAllowedLength) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
      {0, 4}, {3, 4}, {4, 4}, {5, 5}, {6, 6}, {7, 8}, {8, 8}, {9, 10}, {11, 10}, {30, 10}};
  for (auto [wish, length] : cases) EXPECT_EQ(snap_clip_duration(wish), length) << wish;
}

TEST(ClipLength, SpokenLinesDecideTheLength) {
  struct Case {
    std::string dialogue, narration, shot_type;
    double secs;
    std::uint32_t length;
  };
  const std::vector<Case> cases = {
      {"你好", "", "近景", 0.8, 4},                    // 0.44 s raised to 0.8 → 2.0 → 4
      {"一二三四五六七八九", "", "", 2.0, 4},           // 3.2 → 4
      {"一二三四五六七八九一二三四五六七八九", "", "", 4.0, 6},  // 5.2 → 6
      {"一二三四五六七八九一二三四五", "六七八九一二三四五六七八九一二三", "", 30 / 4.5, 8},
      {std::string(), "", "远景", 0.0, 4},
      {"", "", "特写", 0.0, 4},
      {" 你 好 ", "\n", "", 0.8, 4},                    // white space does not count
      {"，。", "", "", 0.8, 4},                          // punctuation does
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialogue + "|" + c.narration);
    const double secs = estimate_speech_secs(c.dialogue, c.narration);
    EXPECT_NEAR(secs, c.secs, 1e-9);
    EXPECT_EQ(shot_video_duration(c.shot_type, secs), c.length);
  }
  // 45 characters: 11.2 s → 12 → the longest clip.
  std::string long_line;
  for (int i = 0; i < 45; ++i) long_line += "字";
  EXPECT_EQ(shot_video_duration("", estimate_speech_secs(long_line, "")), 10u);
}

StoryboardShot shot_with(std::string shot_type, std::string camera, std::string action = "",
                         std::string scene = "", std::string dialogue = "") {
  StoryboardShot shot;
  shot.shot_type = std::move(shot_type);
  shot.camera = std::move(camera);
  shot.action = std::move(action);
  shot.scene = std::move(scene);
  shot.dialogue = std::move(dialogue);
  return shot;
}

TEST(MotionPrompt, BuiltFromTheShotUnlessItHasItsOwn) {
  const std::string keep = "保持首帧的人物形象、构图与光线一致，运动自然流畅，避免画面跳变或角色变形";
  const std::string silent = "不要生成任何语音 / 旁白 / 人声（可保留环境背景音）";
  struct Case {
    StoryboardShot shot;
    std::string prompt;
  };
  StoryboardShot own = shot_with("近景", "推镜");
  own.video_prompt = "  自定义运动  ";
  StoryboardShot blank_own = shot_with("", "");
  blank_own.video_prompt = "   ";
  const std::vector<Case> cases = {
      {own, "自定义运动"},
      {blank_own, "镜头平稳自然。人物自然的细微动态与表情。" + silent + "。" + keep},
      {shot_with(" 近景 ", "推镜 ", "转身", "雨夜街头", "走吧"),
       "近景镜头。镜头缓慢推进，拉近主体。画面：转身。场景：雨夜街头。"
       "人物可随台词自然开合嘴唇做出说话口型，但不要生成任何语音 / 旁白 / 人声（可保留环境背景音）。" + keep},
      {shot_with("近中景", "缓慢推镜"), "近中景镜头。镜头轻微手持微晃，贴近人物。人物自然的细微动态与表情。" + silent + "。" + keep},
      {shot_with("大远景", ""), "大远景镜头。镜头缓慢拉远或横移，交代环境。人物自然的细微动态与表情。" + silent + "。" + keep},
  };
  for (const auto& c : cases) EXPECT_EQ(build_video_prompt(c.shot), c.prompt);
}

}  // namespace
}  // namespace quarnelle
