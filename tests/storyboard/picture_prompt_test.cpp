// What a shot's picture request holds, seen through preview_shot_image: the
// layered prompt, the negative prompt by style, and the reference pictures;
// and that generating sends exactly what the preview shows.

#include <fmt/format.h>

#include "services/media_tasks/data_url.h"
#include "storyboard_fixture.h"
#include "support/fake_vendor.h"
#include "support/picture_fixtures.h"

namespace quarnelle::testing {
namespace {

// Sets up shots, characters and picture files, then compares the reply of preview_shot_image with
// prompts, negative prompts and data URLs spelled out here. The style and negative texts are
// written in full, not taken from the program's constants, so any change of wording fails a test.
// Setup goes through commands where they serve, and through SQL for order, portraits and some
// styles. The last test also generates each shot against a FakeVendor and holds the request it
// received to the same expected values.
const std::string kDefaultStyle =
    "韩式网漫（webtoon）画风，明确的动漫二次元人物：面部为动漫脸——二次元五官、干净描线、赛璐璐/柔和厚涂上色、非写实皮肤（无毛孔、无真实皮肤质感）；人体结构、身材比例与姿态动态写实自然、有张力；平面插画式背景、均匀柔和打光、无景深虚化，通透明亮色彩，高清高细节，竖屏半身";
// The ending shared by both negative prompts. It must stay above them, because constants in one
// file are initialised in the order they are written.
const std::string kBase = "低质量，模糊，畸形，比例失调，多余手指，多余肢体，水印，文字，签名";
const std::string kDrawnNegative =
    "真人照片，写实摄影，实拍，photorealistic，realistic photo，真人脸，写实五官，真实皮肤质感，皮肤毛孔，semi-realistic，hyperrealistic，3D render，写真，肖像照，人脸写实特写，浅景深，背景虚化，bokeh，证件照，" +
    kBase;
const std::string kRealisticNegative =
    "动漫，卡通，二次元，赛璐璐，插画，漫画风，手绘，线稿，cel shading，anime，cartoon，illustration，2d，" + kBase;

// Adds the steps these tests share to the storyboard fixture: make a character, store a real
// picture and learn the data URL it should be sent as, and ask for a preview.
class PicturePrompt : public StoryboardTest {
 protected:
  std::int64_t new_character(std::string name, std::string image_prompt) const {
    std::int64_t id = ok("create_character", {{"input", {{"project_id", work_}, {"name", name}}}}).get<std::int64_t>();
    // A blank description is never set, which leaves a character that can be named in a shot but
    // has no look to describe.
    if (!image_prompt.empty()) ok("set_character_image_prompt", {{"characterId", id}, {"imagePrompt", image_prompt}});
    return id;
  }
  // A real picture file at `relative`; its data URL as the request carries it.
  std::string picture_at(std::string_view relative, std::uint8_t shade) const {
    // The shade makes each file's bytes differ, so a test can tell from the data URL which picture
    // was chosen.
    std::string bytes = encode_fixture(solid_picture(8, 8, {shade, shade, shade}), PictureFormat::Png);
    write_fixture_file(app.data_dir() / std::string(relative), bytes);
    // The media type follows the path, although the bytes are PNG in every case: a .webp path is
    // expected as image/webp.
    return make_data_url(stored_picture_media_type(relative), bytes);
  }
  ojson preview(std::int64_t shot) const { return ok("preview_shot_image", {{"shotId", shot}}); }
};

TEST_F(PicturePrompt, ABareShotGetsTheStyleHeaderAndItsTextAsStored) {
  // 仰视角 is not one of the known angle words, so it adds no camera block and the text keeps its
  // outer spaces.
  std::int64_t s = new_shot({{"image_prompt", "  雨夜街头  "}, {"angle", "仰视角"}});
  ojson shown = preview(s);
  EXPECT_EQ(shown["prompt"], "【全片统一画风（务必遵守）】" + kDefaultStyle + "\n\n  雨夜街头  ");
  EXPECT_EQ(shown["negative_prompt"], kDrawnNegative);
  EXPECT_EQ(shown["ref_images"], ojson::array());
  std::vector<std::string> keys;
  for (const auto& item : shown.items()) keys.push_back(item.key());
  // Fixes the names of the reply's fields and their order.
  EXPECT_EQ(keys, (std::vector<std::string>{"prompt", "negative_prompt", "ref_images"}));
  expect_error(call("preview_shot_image", {{"shotId", 4242}}), "NOT_FOUND", "未找到: 分镜 '4242' 不存在");
}

TEST_F(PicturePrompt, LayersSceneCameraAndCharacters) {
  ok("set_project_art_style", {{"projectId", work_}, {"artStyle", "  电影感写实摄影  "}});
  std::int64_t lin = new_character(" 林晓 ", "短发少女，白衬衫");
  new_character("陈默", "");
  // Set in the row directly, since only the path matters here. The upper-case extension checks
  // that the media type is found whatever the case.
  exec(fmt::format("UPDATE character SET ref_image_path = 'character_refs/{}_1.JPG' WHERE id = {}", lin, lin));
  std::string portrait = picture_at(fmt::format("character_refs/{}_1.JPG", lin), 40);
  ASSERT_TRUE(portrait.starts_with("data:image/jpeg;base64,"));

  // Names, scene and angle carry stray spaces that must not stop them matching. 林晓 appears twice
  // and gets two description lines but one portrait; 陈默 has no description and 路人 is no character
  // of the work.
  std::int64_t s = new_shot({{"image_prompt", "  两人对视  "},
                             {"negative_prompt", "  血腥 "},
                             {"scene", " 客厅 "},
                             {"characters", {"林晓", " 陈默", "林晓 ", "路人"}},
                             {"angle", " 仰视 "},
                             {"composition", "对称"},
                             {"lens", "长焦"},
                             {"lighting", "逆光"}});
  ojson shown = preview(s);
  // The camera phrases come in the order angle, composition, lens, lighting, joined by full-width
  // commas. Once characters are described, the shot's text is trimmed and labelled 【画面】.
  EXPECT_EQ(
      shown["prompt"],
      "【全片统一画风（务必遵守）】电影感写实摄影\n\n"
      "【场景锚定（同一地点务必保持一致）】客厅\n\n"
      "【镜头语言】低角度仰拍，增强气势与压迫感，对称构图，庄重稳定，135mm长焦镜头，压缩空间、浅景深，逆光，轮廓光、氛围感\n\n"
      "【角色形象锚定（务必保持一致）】\n林晓：短发少女，白衬衫\n林晓：短发少女，白衬衫\n\n【画面】两人对视");
  EXPECT_EQ(shown["negative_prompt"], kRealisticNegative + "，血腥");
  EXPECT_EQ(shown["ref_images"], ojson::array({portrait}));  // the character once
}

TEST_F(PicturePrompt, CameraPhrasesByField) {
  struct Case {
    ojson fields;
    std::string phrase;  // empty: no camera block
  };
  // Only a whole word counts: the last row's values contain the known words 俯视 and 长焦 but are not
  // equal to them, so no camera block appears.
  const std::vector<Case> cases = {
      {{{"angle", "俯视"}}, "俯拍机位，居高俯视"},
      {{{"angle", "平视"}, {"lighting", "环形光"}}, "平视机位，客观自然，环形光，柔和均匀、少阴影"},
      {{{"angle", "侧视"}, {"composition", "引导线"}, {"lens", "广角"}, {"lighting", "顺光"}},
       "侧面机位，展现轮廓与纵深，引导线构图，视线聚焦主体，35mm广角镜头，强透视、大场面，顺光，均匀明亮"},
      {{{"composition", "三角形"}, {"lens", "标准"}}, "三角形构图，均衡沉稳，50mm标准镜头，自然视角"},
      {{{"composition", "对角线"}, {"lens", "中焦"}, {"lighting", "侧光"}},
       "对角线构图，动感张力，85mm中焦镜头，背景虚化、突出主体，侧光，立体感强、层次分明"},
      {{{"angle", "俯视 角"}, {"lens", "长焦镜头"}}, ""},
  };
  for (const Case& c : cases) {
    ojson fields = c.fields;
    fields["image_prompt"] = "画面";
    std::string prompt = preview(new_shot(fields))["prompt"].get<std::string>();
    // Only the end of the prompt is compared, which leaves the style header to other tests. No
    // character is described, so the text follows without the 【画面】 label.
    const std::string tail = c.phrase.empty() ? "\n\n画面" : "\n\n【镜头语言】" + c.phrase + "\n\n画面";
    EXPECT_TRUE(prompt.ends_with(tail)) << prompt;
  }
}

TEST_F(PicturePrompt, NegativePromptFollowsTheStyleWords) {
  struct Case {
    std::string style;
    const std::string* negative;
  };
  const std::vector<Case> cases = {
      {"ANIME style", &kDrawnNegative}, {"国漫厚涂", &kDrawnNegative},     {"2.5D", &kDrawnNegative},
      {"Comic book", &kDrawnNegative},  {"写实电影", &kRealisticNegative}, {"   ", &kDrawnNegative},  // blank: default
  };
  // One shot serves all the rows, because the style belongs to the work and each preview must read
  // it anew.
  std::int64_t s = new_shot({{"image_prompt", "p"}});
  for (const Case& c : cases) {
    // Written straight to the row, so the blank style is stored as it stands.
    exec(fmt::format("UPDATE project SET art_style = '{}' WHERE id = {}", c.style, work_));
    EXPECT_EQ(preview(s)["negative_prompt"], *c.negative) << c.style;
  }
}

TEST_F(PicturePrompt, SceneReferenceIsTheLatestEarlierShotOfTheScene) {
  // Sets order_index by hand, so what counts as earlier rests on the stored order and not on when
  // the shot was created.
  auto shot_at = [&](int order, std::string scene, std::optional<std::string> picture) {
    std::int64_t id = new_shot({{"image_prompt", "p"}, {"scene", scene}});
    exec(fmt::format("UPDATE storyboard_shot SET order_index = {} WHERE id = {}", order, id));
    if (picture) set_picture(id, *picture, "done");
    return id;
  };
  std::string older = picture_at("storyboard_images/1/1/older.png", 10);
  std::string newer = picture_at("storyboard_images/1/1/newer.webp", 20);
  // A real file, used by a shot of another scene and by one that comes later, so choosing either
  // by mistake would show in the list.
  picture_at("storyboard_images/1/1/later.png", 30);
  shot_at(0, "码头", "storyboard_images/1/1/older.png");
  shot_at(1, " 码头", "storyboard_images/1/1/newer.webp");
  // The nearest earlier shot of the scene has a blank path, so the search must go on to the one
  // before it.
  shot_at(2, "码头", "   ");
  shot_at(3, "仓库", "storyboard_images/1/1/later.png");
  std::int64_t current = shot_at(4, "码头 ", std::nullopt);
  shot_at(5, "码头", "storyboard_images/1/1/later.png");
  EXPECT_EQ(preview(current)["ref_images"], ojson::array({newer}));
  ASSERT_TRUE(newer.starts_with("data:image/webp;base64,"));
  (void)older;

  // A reference outside the media folders is refused, and nothing is sent.
  std::int64_t first = shot_at(6, "天台", "../escape.png");
  (void)first;
  EXPECT_EQ(preview(shot_at(7, "天台", std::nullopt))["ref_images"], ojson::array());
}

// A chapter whose shots take every branch of the request at once: the work's
// style, scene anchors and scene references, camera phrases, characters with
// and without descriptions or portraits (one portrait file missing, more
// portraits than are sent), own negative prompts and extra references. Each
// shot's preview holds the texts written out below, and generating sends the
// vendor exactly those texts and pictures.
TEST_F(PicturePrompt, EachShotOfAFullChapterIsSentWhatItsPreviewShows) {
  // Must exist before the provider, which is given its address.
  FakeVendor vendor;
  new_provider("image", vendor.url("/v1"), "img-model", "sk-img");
  ok("set_project_art_style", {{"projectId", work_}, {"artStyle", "  电影感写实摄影  "}});
  // Returns the portrait's data URL, or an empty string when there is none to send. With portrait
  // set and file unset, the row names a path at which nothing is written.
  auto character = [&](std::string name, std::string look, bool portrait, bool file) -> std::string {
    std::int64_t id = new_character(name, look);
    if (!portrait) return {};
    const std::string path = fmt::format("character_refs/{}_1.png", id);
    exec(fmt::format("UPDATE character SET ref_image_path = '{}' WHERE id = {}", path, id));
    return file ? picture_at(path, static_cast<std::uint8_t>(id * 10)) : std::string();
  };
  const std::string lin = character("林晓", "短发少女，白衬衫", true, true);
  const std::string chen = character("陈默", "", true, true);
  character("路人甲", "灰色风衣", false, false);
  character("孙八", "", true, false);  // a portrait whose file is gone
  const std::string zhao = character("赵四", "光头壮汉", true, true);
  auto shot_at = [&](int order, ojson fields, std::optional<std::string> picture) {
    std::int64_t id = new_shot(fields);
    exec(fmt::format("UPDATE storyboard_shot SET order_index = {} WHERE id = {}", order, id));
    if (picture) set_picture(id, *picture, "done");
    return id;
  };
  const std::string dock = picture_at("storyboard_images/1/1/dock.png", 70);
  const std::string store = picture_at("storyboard_images/1/1/store.webp", 80);

  const std::string header = "【全片统一画风（务必遵守）】电影感写实摄影\n\n";
  // Extra references are kept apart because they are passed only when generating: the preview is
  // compared with references alone, the request with references followed by extra_references.
  struct Case {
    std::int64_t shot;
    std::string prompt;
    std::string negative;
    std::vector<std::string> references;
    std::vector<std::int64_t> extra_shots;
    std::vector<std::string> extra_references;
  };
  std::vector<Case> cases;
  cases.push_back({shot_at(0, {{"image_prompt", "  雨夜街头  "}}, std::nullopt),
                   header + "  雨夜街头  ",
                   kRealisticNegative,
                   {},
                   {},
                   {}});
  // No earlier shot shares the dock scene, so only portraits are sent, and not the shot's own
  // dock.png. 陈默 has no description line but his portrait still goes.
  cases.push_back({shot_at(1,
                           {{"image_prompt", " 码头对峙 "},
                            {"scene", " 码头 "},
                            {"characters", {"林晓", " 陈默"}},
                            {"angle", "俯视"},
                            {"lens", "长焦"},
                            {"negative_prompt", " 血腥 "}},
                           "storyboard_images/1/1/dock.png"),
                   header + "【场景锚定（同一地点务必保持一致）】码头\n\n"
                            "【镜头语言】俯拍机位，居高俯视，135mm长焦镜头，压缩空间、浅景深\n\n"
                            "【角色形象锚定（务必保持一致）】\n林晓：短发少女，白衬衫\n\n【画面】码头对峙",
                   kRealisticNegative + "，血腥",
                   {lin, chen},
                   {},
                   {}});
  // Created ahead of its own case because the next one needs its id as an extra reference. Its
  // order of 3 still places it after that shot.
  const std::int64_t warehouse = shot_at(3, {{"image_prompt", "仓库"}, {"scene", "仓库"}, {"characters", {"王五"}}},
                                         "storyboard_images/1/1/store.webp");
  // Of the seven names, 林晓 is repeated, 孙八 has lost his file, 路人甲 has no portrait and 王五 is
  // unknown. That leaves three portraits, so the missing file must not use up a place, and
  // dock.png follows as the scene's picture. The extra shot given twice is sent once, and the
  // unknown id 9999 is passed over.
  cases.push_back({shot_at(2,
                           {{"image_prompt", "追逐 "},
                            {"scene", "码头"},
                            {"characters", {"陈默", "林晓", "林晓 ", "孙八", "路人甲", "赵四", "王五"}},
                            {"lighting", "逆光"},
                            {"negative_prompt", "   "}},
                           std::nullopt),
                   header + "【场景锚定（同一地点务必保持一致）】码头\n\n【镜头语言】逆光，轮廓光、氛围感\n\n"
                            "【角色形象锚定（务必保持一致）】\n林晓：短发少女，白衬衫\n林晓：短发少女，白衬衫\n"
                            "路人甲：灰色风衣\n赵四：光头壮汉\n\n【画面】追逐",
                   kRealisticNegative,
                   {chen, lin, zhao, dock},
                   {warehouse, warehouse, 9999},
                   {store}});
  // 王五 matches no character, so there is no character block and no 【画面】 label. The shot's own
  // store.webp is not a reference for itself.
  cases.push_back(
      {warehouse, header + "【场景锚定（同一地点务必保持一致）】仓库\n\n仓库", kRealisticNegative, {}, {}, {}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    ojson shown = preview(c.shot);
    EXPECT_EQ(shown["prompt"], c.prompt);
    EXPECT_EQ(shown["negative_prompt"], c.negative);
    EXPECT_EQ(shown["ref_images"], ojson(c.references));

    // The generated picture must not become the shot's current one: the second case generates for
    // the dock shot, and the third still expects dock.png from it.
    ojson args = {{"shotId", c.shot}, {"setCurrent", false}};
    if (!c.extra_shots.empty()) args["extraRefShotIds"] = c.extra_shots;
    // Counted before the call, so that exactly one new request is proved and back() is sure to be
    // the one for this shot.
    const std::size_t asked = vendor.request_count();
    EXPECT_EQ(ok("generate_shot_image", args)["id"], c.shot);
    ASSERT_EQ(vendor.request_count(), asked + 1);
    ojson sent = vendor.requests().back().json();
    EXPECT_EQ(sent["prompt"], c.prompt);
    EXPECT_EQ(sent["negative_prompt"], c.negative);
    std::vector<std::string> pictures = c.references;
    pictures.insert(pictures.end(), c.extra_references.begin(), c.extra_references.end());
    // The image field may be absent, a single string or a list; all three are turned into a list
    // so that one comparison serves every case.
    const ojson images = !sent.contains("image")     ? ojson::array()
                         : sent["image"].is_string() ? ojson::array({sent["image"]})
                                                     : sent["image"];
    EXPECT_EQ(images, ojson(pictures));
  }
}

}  // namespace
}  // namespace quarnelle::testing
