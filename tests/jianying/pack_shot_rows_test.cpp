// The publish pack's shot list read from a real database: notes in their
// order, judgements from stored records, and the material library items the
// film uses, each title once.

#include "services/jianying/pack_shot_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "services/storyboard/shot_queries.h"
#include "support/work_fixture.h"

namespace quarnelle {
namespace {

using Role = ProvenanceRole;

// The film's time, followed by a moment one hour earlier and one a single second later, the
// smallest step this format can show.
constexpr const char* kFilmTime = "2026-03-01 12:00:00";
constexpr const char* kBefore = "2026-03-01 11:00:00";
constexpr const char* kAfter = "2026-03-01 12:00:01";

// Writes shots, tasks and materials straight into the test database, so that each stored mark and
// time is the test's own choice; build_pack_shot_rows then has to judge from those records.
class PackShotRowsTest : public testing::WorkTest {
 protected:
  void SetUp() override {
    project = new_work("出处测试");
    chapter = new_chapter(project, "第一章");
  }

  std::int64_t add_shot(std::string_view source, std::string_view dialogue, std::string_view narration,
                        std::string_view image_path, std::string_view updated_at) {
    // The number of shots so far is the next zero-based position, so shots keep the order they
    // were added in, with shot_no one higher. It counts the whole table, which fits one chapter
    // per test.
    const std::int64_t order = count("SELECT COUNT(*) FROM storyboard_shot");
    const std::string image = image_path.empty() ? "NULL" : fmt::format("'{}'", image_path);
    exec(fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, dialogue, narration, "
                     "source, image_path, updated_at) VALUES ({}, {}, {}, {}, '{}', '{}', '{}', {}, '{}')",
                     project, chapter, order + 1, order, dialogue, narration, source, image, updated_at));
    return count("SELECT MAX(id) FROM storyboard_shot");
  }
  // provider goes into the statement unquoted, so it must be a number or NULL. A number with no
  // provider row behind it, such as 999, stands for a deleted provider.
  void add_task(std::int64_t shot, std::string_view kind, std::string_view status, std::string_view path,
                std::string_view provider, std::string_view updated_at) {
    exec(fmt::format("INSERT INTO media_task (shot_id, kind, provider_id, status, result_path, created_at, updated_at) "
                     "VALUES ({}, '{}', {}, '{}', '{}', '{}', '{}')",
                     shot, kind, provider, status, path, updated_at, updated_at));
  }
  void add_material(std::string_view path, std::string_view title, bool deleted) {
    // A deleted material keeps its row and just gets a deletion time, which is why its title can
    // still be shown.
    exec(fmt::format("INSERT INTO material_library (file_path, title, deleted_at) VALUES ('{}', '{}', {})", path,
                     title, deleted ? "'2026-01-01 00:00:00'" : "NULL"));
  }

  std::int64_t project = 0;
  std::int64_t chapter = 0;
};

TEST_F(PackShotRowsTest, JudgesEveryShotNotesLateChangesAndListsMaterialsOnce) {
  // The model is stored with blanks around it and must come out trimmed in the label below.
  const std::int64_t vendor = new_provider("video", "http://127.0.0.1:1", " seedance ");
  exec(fmt::format("UPDATE api_provider SET name = '即梦' WHERE id = {}", vendor));
  const std::string by_vendor = std::to_string(vendor);

  // Everything replaced after the film: four notes in their fixed order.
  const std::int64_t late = add_shot("ai", "  第一句对白，长一点的文字用来测试摘要会不会被截断到二十四个字  ", "旁白",
                                     "storyboard_images/1/a.png", kAfter);
  // Links the current picture to its provider and creation time. That time gives the first note,
  // the times of the two tasks the next two, and the shot's own time the last.
  exec(fmt::format("INSERT INTO shot_image (shot_id, path, source, provider_id, created_at) "
                   "VALUES ({}, 'storyboard_images/1/a.png', 'ai', {}, '{}')",
                   late, by_vendor, kAfter));
  add_task(late, "video", "done", "storyboard_videos/1/a.mp4", by_vendor, kAfter);
  add_task(late, "tts", "done", "storyboard_audios/1/a.mp3", "999", kAfter);

  // A material picture made the current image; no video.
  add_material("materials\\cat.png", "猫", false);
  // The library entry is stored with a backslash and the shot's path with a slash, and the title
  // is still found.
  const std::int64_t cat = add_shot("user", "", "旁白二", "materials/cat.png", kBefore);

  // A material clip whose title repeats, and a deleted material clip; the
  // newest video task failed, so the older finished one counts.
  add_material("materials/cat2.mp4", "猫", false);
  add_material("materials/sea.mp4", "海边", true);
  const std::int64_t cat_clip = add_shot("import", "对白三", "", "", kBefore);
  add_task(cat_clip, "video", "done", "materials/cat2.mp4", "NULL", kBefore);
  const std::int64_t sea = add_shot("import", "对白四", "", "", kBefore);
  add_task(sea, "video", "done", "materials/sea.mp4", "NULL", kBefore);
  // Newer than the film, yet it adds no note, because the video being judged is the older finished
  // one.
  add_task(sea, "video", "failed", "", "NULL", kAfter);
  add_task(sea, "tts", "done", "materials/voice.mp3", "NULL", kBefore);

  // Nothing to show: not in the film, counted nowhere.
  const std::int64_t empty = add_shot("legacy", " ", "\n", "", kBefore);

  auto shots = app.state().db.with_lock(load_chapter_shots, chapter);
  ASSERT_TRUE(shots);
  FilmTask film;
  film.updated_at = kFilmTime;
  auto built = build_pack_shot_rows(app.state(), app.data_dir(), film, *shots);
  ASSERT_TRUE(built) << built.error().text;
  const auto& rows = built->rows;
  ASSERT_EQ(rows.size(), 5u);

  EXPECT_EQ(rows[0].seq, 1u);
  EXPECT_EQ(rows[0].shot_id, late);
  EXPECT_TRUE(rows[0].in_film);
  // The blanks are trimmed first, then 24 characters are kept and the ellipsis is added after
  // them.
  EXPECT_EQ(rows[0].summary, "第一句对白，长一点的文字用来测试摘要会不会被截断…");
  EXPECT_EQ(rows[0].notes, (std::vector<std::string>{"当前分镜图是成片生成之后换上的", "视频是成片生成之后才完成的",
                                                      "配音是成片生成之后才完成的",
                                                      "分镜记录在成片生成之后有修改（文字、配图或卖点绑定等）"}));
  EXPECT_EQ(rows[0].visual, (RoleJudgement{Role::ai, "AI 生成的视频（供应商「即梦」，模型 seedance）"}));
  EXPECT_EQ(rows[0].voice, (RoleJudgement{Role::ai, "AI 配音（供应商 #999，该供应商记录已删除，名称查不到）"}));
  EXPECT_EQ(rows[0].text.role, Role::ai);

  EXPECT_EQ(rows[1].shot_id, cat);
  EXPECT_TRUE(rows[1].in_film);
  EXPECT_TRUE(rows[1].notes.empty());
  EXPECT_EQ(rows[1].visual,
            (RoleJudgement{Role::user, "没有视频；素材库图片「猫」，一键铺满设为当前图，成片时本机做成静图段（不算 AI）"}));
  EXPECT_EQ(rows[1].voice, (RoleJudgement{Role::none, "没有配音"}));

  EXPECT_EQ(rows[2].visual, (RoleJudgement{Role::user, "素材库素材「猫」"}));
  EXPECT_EQ(rows[3].visual, (RoleJudgement{Role::user, "素材库素材「海边」（该素材条目已删除）"}));
  // A voice file in the materials folder is left undecided, whereas a video there counts as the
  // user's.
  EXPECT_EQ(rows[3].voice.role, Role::unknown);
  EXPECT_TRUE(rows[3].notes.empty());

  // Words made of a blank or a newline count as empty. The shot keeps its row but is left out of
  // the film count.
  EXPECT_EQ(rows[4].shot_id, empty);
  EXPECT_FALSE(rows[4].in_film);
  EXPECT_EQ(rows[4].summary, "");
  EXPECT_EQ(rows[4].text, (RoleJudgement{Role::none, "旁白与对白都为空"}));
  EXPECT_EQ(rows[4].visual, (RoleJudgement{Role::none, "没有视频；没有分镜图"}));

  // cat.png and cat2.mp4 share one title and make one entry; the titles follow the order of the
  // shots that use them.
  EXPECT_EQ(built->materials, (std::vector<UsedMaterial>{{"猫", false}, {"海边", true}}));

  // Five rows less the empty one give 4. Only the first shot has an AI role; the undecided voice
  // of the fourth does not count as AI.
  const AiParticipation counts = summarize_ai_participation(rows);
  EXPECT_EQ(counts.film_shots, 4u);
  EXPECT_EQ(counts.any_ai_shots, 1u);
}

// No shot_image row is written here, so the shot's source mark is all there is to go by. legacy
// and ai get different reasons, and both say the origin cannot be told.
TEST_F(PackShotRowsTest, AnImagePathWithoutARowIsJudgedByTheShotsOwnMark) {
  add_shot("legacy", "a", "", "storyboard_images/1/gone.png", kBefore);
  add_shot("ai", "b", "", "storyboard_images/1/gone.png", kBefore);
  auto shots = app.state().db.with_lock(load_chapter_shots, chapter);
  ASSERT_TRUE(shots);
  FilmTask film;
  film.updated_at = kFilmTime;
  auto built = build_pack_shot_rows(app.state(), app.data_dir(), film, *shots);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->rows[0].visual.detail,
            "没有视频；升级前的镜头，分镜图的来源标记为迁移补填（没有供应商记录），分不清是 AI 生成还是用户的图");
  EXPECT_EQ(built->rows[1].visual.detail,
            "没有视频；分镜图来源标记为 ai 但没有供应商记录（工程包导入的图、旧图补记会这样），无法判定");
  // A stored image path together with dialogue does not by itself put a shot in the film.
  EXPECT_FALSE(built->rows[0].in_film);
}

}  // namespace
}  // namespace quarnelle
