/*
 * Checks the rules that say where each part of a shot comes from: AI, the user, nothing, or not
 * decidable. Stored paths are sorted into file kinds, and the judgements of image, words, picture
 * and voice turn source marks, provider records and paths into a role plus a sentence that gives
 * the reason. The evidence is built by hand in tables, so no database or media file is needed. The
 * last test adds the roles up over a film's shots.
 */
#include "services/jianying/shot_provenance.h"

#include <gtest/gtest.h>

namespace quarnelle::testing {
namespace {

using Kind = MediaFileKind;
using Role = ProvenanceRole;

// Outer blanks, backslashes, a leading /./ and a dev- prefix do not change the kind. The folder
// counts as well as the file name: a_still.mp4 is a still clip under storyboard_videos but other
// under storyboard_images or storyboard_audios. Letter case matters, so Materials is not
// materials.
TEST(ShotProvenance, ClassifiesStoredPathsByFolderAndFileName) {
  struct Case {
    const char* path;
    Kind kind;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"storyboard_videos/3/a_still.mp4", Kind::still_clip},
           {"  storyboard_videos\\3\\a_still.mp4 ", Kind::still_clip},
           {"dev-storyboard_videos/3/a_still.mp4", Kind::still_clip},
           {"/./storyboard_videos/3/a_still.mp4", Kind::still_clip},
           {"storyboard_videos/3/a_still.mov", Kind::other},
           {"storyboard_videos/3/1700000000_import.mp4", Kind::imported_video},
           {"storyboard_videos/3/a.mp4", Kind::other},
           {"storyboard_audios/3/x_import.wav", Kind::imported_audio},
           {"storyboard_audios/3/x.mp3", Kind::other},
           {"storyboard_audios/3/a_still.mp4", Kind::other},
           {"materials/m.png", Kind::material_folder},
           {"dev-materials\\m.mp4", Kind::material_folder},
           {"imported_media/1_mat_x.png", Kind::package_import},
           {"storyboard_images/3/a_still.mp4", Kind::other},
           {"Materials/m.png", Kind::other},
           {"", Kind::other},
       }) {
    EXPECT_EQ(classify_media_file(c.path), c.kind) << c.path;
  }
}

TEST(ShotProvenance, LabelsProvidersAndRoles) {
  EXPECT_EQ(provider_label(ProviderRef::deleted_row(7)), "供应商 #7，该供应商记录已删除，名称查不到");
  // Name and model are trimmed, and a blank model is dropped together with its comma.
  EXPECT_EQ(provider_label(ProviderRef::found_row(1, " 即梦 ", " seedance-1 ")), "供应商「即梦」，模型 seedance-1");
  EXPECT_EQ(provider_label(ProviderRef::found_row(1, "即梦", "  ")), "供应商「即梦」");
  EXPECT_EQ(role_label(Role::ai), "AI 生成");
  EXPECT_EQ(role_label(Role::user), "用户提供或手动编辑");
  EXPECT_EQ(role_label(Role::none), "无");
  EXPECT_EQ(role_label(Role::unknown), "无法判定");
}

// A shot without an image gives none even when marked ai. For the mark ai a provider settles the
// role, even a deleted one; without a provider the role is unknown and the last flag just picks
// the reason. The mark is trimmed but its case is kept, so a padded AI is quoted as AI and not
// recognised.
TEST(ShotProvenance, JudgesTheCurrentImage) {
  const ProviderRef vendor = ProviderRef::found_row(2, "图", "m");
  struct Case {
    ImageEvidence image;
    RoleJudgement expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{false, "ai", vendor, false}, {Role::none, "没有分镜图"}},
           {{true, " ai ", vendor, false}, {Role::ai, "AI 生成的分镜图（供应商「图」，模型 m）"}},
           {{true, "ai", ProviderRef::deleted_row(9), true},
            {Role::ai, "AI 生成的分镜图（供应商 #9，该供应商记录已删除，名称查不到）"}},
           {{true, "ai", {}, true},
            {Role::unknown,
             "升级前的镜头，分镜图的来源标记为迁移补填（没有供应商记录），分不清是 AI 生成还是用户的图"}},
           {{true, "ai", {}, false},
            {Role::unknown, "分镜图来源标记为 ai 但没有供应商记录（工程包导入的图、旧图补记会这样），无法判定"}},
           {{true, "user", vendor, false}, {Role::user, "用户上传的分镜图"}},
           {{true, "import", {}, false}, {Role::user, "用户导入的分镜图"}},
           {{true, " AI ", vendor, false}, {Role::unknown, "分镜图来源标记「AI」不认识"}},
       }) {
    EXPECT_EQ(judge_current_image(c.image), c.expected) << c.expected.detail;
  }
}

// Empty words are checked before the mark: the first row is marked ai and still gives none. One
// filled field, dialogue or narration, is enough for the mark to decide.
TEST(ShotProvenance, JudgesTheWords) {
  struct Case {
    const char* source;
    const char* dialogue;
    const char* narration;
    RoleJudgement expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ai", " \n", "\t", {Role::none, "旁白与对白都为空"}},
           {"ai", "你好", "", {Role::ai, "分镜来源标记为 ai（AI 拆分镜写入）；之后是否经人工修改无法判定"}},
           {" legacy", "", "旁白",
            {Role::unknown, "升级前的镜头，来源标记为迁移补填（legacy），分不清是 AI 拆分镜还是手写"}},
           {"user", "a", "b", {Role::user, "分镜来源标记为 user（手动加镜或规则式脚本骨架）"}},
           {"import", "a", "", {Role::user, "分镜来源标记为 import（用户导入）"}},
           {" robot ", "a", "", {Role::unknown, "分镜来源标记「robot」不认识"}},
       }) {
    EXPECT_EQ(judge_text_source(c.source, c.dialogue, c.narration), c.expected) << c.source;
  }
}

// The plain a.mp4 is AI with a provider record, even a deleted one, and unknown without. Imported
// and material files are the user's, with or without a library entry. With no video, a picture
// from the material folder or a package is the user's even though the image judgement passed in
// says ai.
TEST(ShotProvenance, JudgesThePicture) {
  const RoleJudgement ai_image{Role::ai, "AI 生成的分镜图（供应商「图」）"};
  const RoleJudgement user_image{Role::user, "用户上传的分镜图"};
  const RoleJudgement no_image{Role::none, "没有分镜图"};
  // The defaults give a task with no provider record and no library hit, so a case spells out just
  // what it adds.
  auto task = [](const char* path, ProviderRef provider = {}, std::optional<MaterialHit> hit = std::nullopt) {
    return std::optional<FinishedTask>(FinishedTask{path, std::move(provider), std::move(hit)});
  };
  // The default place is neither the material folder nor a package, so without a video the image
  // judgement decides.
  const StillImagePlace elsewhere;
  struct Case {
    std::optional<FinishedTask> video;
    RoleJudgement image;
    StillImagePlace still;
    RoleJudgement expected;
  };
  // A still clip is made locally from the shot image, so it takes over the image's role, and its
  // reason is this prefix followed by the image's own reason.
  const std::string still_prefix = "静图成片（本机把分镜图做成视频，不算 AI）；所用分镜图：";
  for (const Case& c : std::vector<Case>{
           {task("storyboard_videos/1/a.mp4", ProviderRef::deleted_row(4)), no_image, elsewhere,
            {Role::ai, "AI 生成的视频（供应商 #4，该供应商记录已删除，名称查不到）"}},
           {task("storyboard_videos/1/a_still.mp4"), ai_image, elsewhere, {Role::ai, still_prefix + ai_image.detail}},
           {task("storyboard_videos/1/a_still.mp4"), user_image, elsewhere,
            {Role::user, still_prefix + user_image.detail}},
           {task("storyboard_videos/1/a_still.mp4"), no_image, elsewhere,
            {Role::unknown, "静图成片（本机把分镜图做成视频，不算 AI），但当前已没有分镜图，无法判定画面来源"}},
           {task("storyboard_videos/1/9_import.mp4"), ai_image, elsewhere, {Role::user, "用户导入的视频"}},
           {task("materials/v.mp4", {}, MaterialHit{" 海边 ", false}), ai_image, elsewhere,
            {Role::user, "素材库素材「海边」"}},
           {task("materials/v.mp4", {}, MaterialHit{"海边", true}), ai_image, elsewhere,
            {Role::user, "素材库素材「海边」（该素材条目已删除）"}},
           {task("materials/v.mp4"), ai_image, elsewhere,
            {Role::user, "素材库目录里的文件（素材库里已找不到对应条目）"}},
           {task("imported_media/v.mp4"), ai_image, elsewhere,
            {Role::unknown, "工程包导入的视频，原来的生成方式没有随包保存，无法判定"}},
           {task("storyboard_audios/1/x_import.mp4"), ai_image, elsewhere,
            {Role::unknown, "视频没有供应商记录，也不是导入 / 静图成片 / 素材库文件，无法判定"}},
           {task("storyboard_videos/1/a.mp4"), ai_image, elsewhere,
            {Role::unknown, "视频没有供应商记录，也不是导入 / 静图成片 / 素材库文件，无法判定"}},
           {std::nullopt, ai_image, {StillImagePlace::Kind::material_folder, MaterialHit{"猫", false}},
            {Role::user, "没有视频；素材库图片「猫」，一键铺满设为当前图，成片时本机做成静图段（不算 AI）"}},
           {std::nullopt, ai_image, {StillImagePlace::Kind::material_folder, MaterialHit{"猫", true}},
            {Role::user,
             "没有视频；素材库图片「猫」（该素材条目已删除），一键铺满设为当前图，成片时本机做成静图段（不算 AI）"}},
           {std::nullopt, ai_image, {StillImagePlace::Kind::material_folder, std::nullopt},
            {Role::user,
             "没有视频；素材库目录里的图片（素材库里已找不到对应条目），一键铺满设为当前图，成片时本机做成静图段（不算 AI）"}},
           {std::nullopt, ai_image, {StillImagePlace::Kind::package_material, std::nullopt},
            {Role::user,
             "没有视频；工程包导入的图片，原作品里是一键铺满设为当前图的素材库图片（素材条目不随包导入），"
             "成片时本机做成静图段（不算 AI）"}},
           {std::nullopt, ai_image, elsewhere, {Role::ai, "没有视频；" + ai_image.detail}},
           {std::nullopt, no_image, elsewhere, {Role::none, "没有视频；没有分镜图"}},
       }) {
    EXPECT_EQ(judge_video(c.video, c.image, c.still), c.expected) << c.expected.detail;
  }
}

// As with videos, a provider record means AI and an _import file in the matching folder means the
// user. A file under materials is unknown here, though the same folder makes a video the user's.
TEST(ShotProvenance, JudgesTheVoice) {
  auto task = [](const char* path, ProviderRef provider = {}) {
    return std::optional<FinishedTask>(FinishedTask{path, std::move(provider), std::nullopt});
  };
  struct Case {
    std::optional<FinishedTask> voice;
    RoleJudgement expected;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, {Role::none, "没有配音"}},
           {task("storyboard_audios/1/a.mp3", ProviderRef::found_row(3, "声", "")), {Role::ai, "AI 配音（供应商「声」）"}},
           {task("storyboard_audios/1/a_import.wav"), {Role::user, "用户导入的配音"}},
           {task("imported_media/a.mp3"),
            {Role::unknown, "工程包导入的配音，原来的生成方式没有随包保存，无法判定"}},
           {task("materials/a.mp3"), {Role::unknown, "配音没有供应商记录，也不是导入的配音，无法判定"}},
           {task("storyboard_audios/1/a.mp3"), {Role::unknown, "配音没有供应商记录，也不是导入的配音，无法判定"}},
       }) {
    EXPECT_EQ(judge_voice(c.voice), c.expected) << c.expected.detail;
  }
}

TEST(ShotProvenance, CountsOnlyShotsInTheFilm) {
  auto row = [](bool in_film, Role text, Role visual, Role voice) {
    PackShotRow r;
    r.in_film = in_film;
    r.text.role = text;
    r.visual.role = visual;
    r.voice.role = voice;
    return r;
  };
  // Three of the four rows are in the film; the third is AI throughout but must not add to any
  // count.
  const AiParticipation counts = summarize_ai_participation({
      row(true, Role::user, Role::user, Role::none),
      row(true, Role::ai, Role::unknown, Role::none),
      row(false, Role::ai, Role::ai, Role::ai),
      row(true, Role::none, Role::user, Role::ai),
  });
  EXPECT_EQ(counts.film_shots, 3u);
  // The order is ai, user, none, unknown. The words of the three film rows are user, ai and none,
  // hence 1, 1, 1, 0; their pictures are user, unknown and user, hence 0, 2, 0, 1.
  EXPECT_EQ(counts.text, (RoleCounts{1, 1, 1, 0}));
  EXPECT_EQ(counts.visual, (RoleCounts{0, 2, 0, 1}));
  EXPECT_EQ(counts.voice, (RoleCounts{1, 0, 2, 0}));
  // The second row counts for its words and the fourth for its voice, so one AI part is enough.
  EXPECT_EQ(counts.any_ai_shots, 2u);
  // Compared as text, so the key order of the JSON is fixed as well.
  EXPECT_EQ(nlohmann::ordered_json(counts.text).dump(), R"({"ai":1,"user":1,"none":1,"unknown":0})");

  const AiParticipation all_user = summarize_ai_participation({row(true, Role::user, Role::user, Role::user)});
  EXPECT_EQ(all_user.any_ai_shots, 0u);
}

}  // namespace
}  // namespace quarnelle::testing
