// The picture request's builders as pure functions of a shot's inputs, with
// no database: the layered prompt, the negative prompt, and which stored
// pictures are chosen as references.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/storyboard/picture_prompt_texts.h"
#include "services/storyboard/shot_image_prompt.h"

namespace quarnelle {
namespace {

// Fills ShotPictureInputs by hand and compares the exact strings and path lists that the builders
// return for them. The two helpers set just the fields that matter here and leave the others at
// their defaults. The prompt and negative prompt tests run tables whose rows have inputs of their
// own. The reference test instead keeps changing one inputs object, so its expectations depend on
// the order of its statements.
Character character(std::string name, std::string look, std::optional<std::string> portrait = std::nullopt) {
  Character c;
  c.name = std::move(name);
  c.image_prompt = std::move(look);
  c.ref_image_path = std::move(portrait);
  return c;
}

StoryboardShot shot_at(std::int64_t id, std::int64_t order, std::string scene, std::optional<std::string> picture) {
  StoryboardShot s;
  s.id = id;
  s.order_index = order;
  s.scene = std::move(scene);
  s.image_path = std::move(picture);
  return s;
}

// Built from the constant, so rewording the default style does not break the cases that use it.
const std::string kDefaultHeader =
    "【全片统一画风（务必遵守）】" + std::string(picture_texts::kDefaultArtStyle) + "\n\n";

TEST(PictureBuilders, PromptLayersByTheInputs) {
  struct Case {
    const char* name;
    ShotPictureInputs inputs;
    std::string prompt;
  };
  auto inputs_of = [](std::string style, StoryboardShot shot, std::vector<Character> characters = {}) {
    ShotPictureInputs inputs;
    inputs.art_style = std::move(style);
    inputs.shot = std::move(shot);
    inputs.characters = std::move(characters);
    return inputs;
  };
  StoryboardShot bare;
  bare.image_prompt = "  雨夜街头  ";
  StoryboardShot layered;
  layered.image_prompt = "  两人对视 ";
  layered.scene = " 客厅 ";
  layered.angle = "仰视";
  layered.lighting = " 顺光 ";
  // Two entries trim to 林晓, and the expected prompt keeps a line for both. 陈默 has a blank look and
  // 路人 has no Character, so neither gets a line.
  layered.characters = {" 林晓", "陈默", "林晓", "路人"};
  // Still names its characters, but the case passes none. With no scene, camera or description to
  // add, the text stays untrimmed and gets no 【画面】 label.
  StoryboardShot unnamed = layered;
  unnamed.scene.clear();
  unnamed.angle.clear();
  unnamed.lighting.clear();
  const std::vector<Case> cases = {
      {"blank style: the default, the text as stored", inputs_of("   ", bare), kDefaultHeader + "  雨夜街头  "},
      {"the work's style trimmed", inputs_of("  电影感写实摄影 ", bare),
       "【全片统一画风（务必遵守）】电影感写实摄影\n\n  雨夜街头  "},
      {"scene, camera and each described name in the shot's order",
       inputs_of("国漫", layered, {character("林晓 ", " 短发少女 "), character("陈默", "  ")}),
       "【全片统一画风（务必遵守）】国漫\n\n【场景锚定（同一地点务必保持一致）】客厅\n\n"
       "【镜头语言】低角度仰拍，增强气势与压迫感，顺光，均匀明亮\n\n"
       "【角色形象锚定（务必保持一致）】\n林晓：短发少女\n林晓：短发少女\n\n【画面】两人对视"},
      {"characters that could not be read: the text as stored", inputs_of("国漫", unnamed),
       "【全片统一画风（务必遵守）】国漫\n\n  两人对视 "},
  };
  for (const Case& c : cases) EXPECT_EQ(build_shot_image_prompt(c.inputs), c.prompt) << c.name;
}

TEST(PictureBuilders, NegativePromptByStyleAndTheShotsOwn) {
  const std::string base(picture_texts::kBaseNegative);
  struct Case {
    std::string style;
    std::string own;
    std::string expected;
  };
  const std::string drawn = negative_prompt_for_style("anime");
  const std::string realistic = negative_prompt_for_style("写实");
  // The expected values below come from the function under test, so these checks come first: if
  // both styles gave the same text, the table could not tell them apart.
  ASSERT_TRUE(drawn.ends_with(base));
  ASSERT_NE(drawn, realistic);
  // Case and outer spaces of the style do not matter. The shot's own words are trimmed and joined
  // with a full-width comma, and blank ones add nothing.
  const std::vector<Case> cases = {
      {"", "", drawn},  // the default style is drawn
      {"  ANIME  ", " 血腥 ", drawn + "，血腥"},
      {"电影感写实", "   ", realistic},
      {"2.5D 国漫", "文字", drawn + "，文字"},
  };
  for (const Case& c : cases) {
    ShotPictureInputs inputs;
    inputs.art_style = c.style;
    inputs.shot.negative_prompt = c.own;
    EXPECT_EQ(shot_negative_prompt(inputs), c.expected) << c.style;
  }
}

TEST(PictureBuilders, ReferencePathsChosenFromTheInputs) {
  ShotPictureInputs inputs;
  inputs.shot = shot_at(5, 4, " 码头", std::nullopt);
  // 陈默 gives 2.png, the first 林晓 gives 1.png and 赵四 gives 4.png; the repeat, the empty name, 路人
  // and the blank portrait of 孙八 give nothing.
  inputs.shot.characters = {"陈默", " 林晓", "林晓 ", "", "路人", "孙八", "赵四"};
  inputs.characters = {character("林晓", "", "character_refs/1.png"), character(" 陈默 ", "", "character_refs/2.png"),
                       character("孙八", "", "  "), character("赵四", "", "character_refs/4.png")};
  // Each named character once, in the shot's order; blank portraits and
  // unknown names left out (the reader sends the first three that read).
  EXPECT_EQ(character_ref_paths(inputs),
            (std::vector<std::string>{"character_refs/2.png", "character_refs/1.png", "character_refs/4.png"}));

  // The latest earlier shot of the trimmed scene that has a picture.
  inputs.chapter_shots = {shot_at(1, 0, "码头", "a.png"),
                          shot_at(2, 1, "码头 ", "b.png"),
                          shot_at(3, 2, "码头", "  "),
                          shot_at(4, 3, "仓库", "c.png"),
                          inputs.shot,
                          shot_at(6, 5, "码头", "later.png")};
  EXPECT_EQ(scene_ref_path(inputs), std::optional<std::string>("b.png"));
  // Index 1 is the shot with b.png. Without it the search passes over the blank picture of shot 3
  // and reaches a.png.
  inputs.chapter_shots.erase(inputs.chapter_shots.begin() + 1);
  EXPECT_EQ(scene_ref_path(inputs), std::optional<std::string>("a.png"));
  // A blank scene gives no reference, although earlier shots with pictures are still in the list.
  inputs.shot.scene = "  ";
  EXPECT_EQ(scene_ref_path(inputs), std::nullopt);

  // Pictures keep the order of the extra shots; a missing or blank path is dropped.
  inputs.extra_shots = {shot_at(7, 0, "", "x.png"), shot_at(8, 0, "", std::nullopt), shot_at(9, 0, "", " "),
                        shot_at(10, 0, "", "y.png")};
  EXPECT_EQ(extra_shot_ref_paths(inputs), (std::vector<std::string>{"x.png", "y.png"}));
}

}  // namespace
}  // namespace quarnelle
