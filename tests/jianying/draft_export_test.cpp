// JianYing draft export end to end through the command: shots with clips
// made by Debian's ffmpeg, WAV voice-overs of exact lengths and pictures, laid
// on the time line and written as golden documents; the registry, re-exports,
// freeze-frame fallbacks, draft names and the choice of shots.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <map>
#include <regex>

#include "jianying/draft_fixtures.h"
#include "services/media_tasks/media_tasks.h"
#include "shared/image/picture_header.h"
#include "support/environment_variable.h"
#include "support/work_fixture.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::ojson;

fs::path golden_path(std::string_view name) {
  return fs::path(QUARNELLE_SOURCE_ROOT) / "tests" / "jianying" / "golden" / name;
}

// Ids become "<id N>" in the order they first appear; the temporary folders
// become "<data>" and "<drafts>".
std::string normalised(std::string text, const fs::path& data_dir, const fs::path& drafts) {
  for (const auto& [from, to] : {std::pair{data_dir.string(), std::string("<data>")}, {drafts.string(), "<drafts>"}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  static const std::regex kId("[0-9a-f]{32}|[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::map<std::string, int> numbers;
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), kId), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    auto [entry, added] = numbers.try_emplace(it->str(), static_cast<int>(numbers.size()) + 1);
    out += fmt::format("<id {}>", entry->second);
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  return out;
}

void expect_golden(const std::string& actual, std::string_view name) {
  if (std::getenv("QUARNELLE_UPDATE_GOLDEN")) testing::write_fixture_file(golden_path(name), actual);
  EXPECT_EQ(actual, testing::read_fixture_file(golden_path(name))) << name;
}

class DraftExportTest : public testing::WorkTest {
 protected:
  testing::TempDir home{"jianying-export"};
  testing::EnvironmentVariable data_home{"XDG_DATA_HOME", home.path().c_str()};
  testing::EnvironmentVariable drafts_variable{"JIANYING_DRAFTS_DIR", nullptr};
  fs::path drafts = home / "drafts";
  fs::path registry = home / "JianyingPro/User Data/Projects/com.lveditor.draft/root_meta_info.json";
  std::int64_t project = 0;
  std::int64_t chapter = 0;

  void SetUp() override {
    fs::create_directories(drafts);
    ::setenv("JIANYING_DRAFTS_DIR", drafts.c_str(), 1);  // put back by drafts_variable
    project = new_work("剪映测试");
    chapter = new_chapter(project, "第一章");
  }

  std::int64_t add_shot(std::string_view shot_type, std::string_view status, std::optional<std::string> image,
                        std::string_view dialogue = "", std::string_view narration = "") {
    const std::int64_t order = count("SELECT COUNT(*) FROM storyboard_shot");
    exec(
        fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, dialogue, "
                    "narration, status, image_path) VALUES ({}, {}, {}, {}, '{}', '{}', '{}', '{}', {})",
                    project, chapter, order + 1, order, shot_type, dialogue, narration, status,
                    image ? "'" + *image + "'" : "NULL"));
    return count("SELECT MAX(id) FROM storyboard_shot");
  }
  void finish_task(std::int64_t shot, std::string_view kind, const std::string& rel) {
    auto task = insert_media_task(app.state(), shot, kind, std::nullopt);
    ASSERT_TRUE(task);
    ASSERT_TRUE(complete_media_task(app.state(), *task, rel));
  }
  std::string picture(std::string_view name, std::uint32_t width, std::uint32_t height) {
    const std::string rel = fmt::format("storyboard_images/{}/{}", project, name);
    testing::make_png(app.data_dir() / rel, width, height);
    return rel;
  }
  void give_clip(std::int64_t shot, int fps, double seconds, int width = 180, int height = 320) {
    const std::string rel = fmt::format("storyboard_videos/{}/clip_{}.mp4", project, shot);
    testing::make_clip(app.data_dir() / rel, width, height, fps, seconds);
    finish_task(shot, "video", rel);
  }
  void give_voice(std::int64_t shot, int milliseconds) {
    const std::string rel = fmt::format("storyboard_audios/{}/voice_{}_{}.wav", project, shot, milliseconds);
    testing::make_wav(app.data_dir() / rel, milliseconds);
    finish_task(shot, "tts", rel);
  }
  void give_music(int milliseconds, double volume) {
    const std::string rel = fmt::format("project_bgm/{}_music.wav", project);
    testing::make_wav(app.data_dir() / rel, milliseconds);
    exec(fmt::format("UPDATE project SET bgm_path = '{}', bgm_volume = {} WHERE id = {}", rel, volume, project));
  }
  void set_content_type(std::string_view type) {
    exec(fmt::format("UPDATE project SET content_type = '{}' WHERE id = {}", type, project));
  }

  CommandReply export_draft(const ojson& extra = ojson::object()) {
    ojson args = {{"chapterId", chapter}};
    args.update(extra);
    return call("export_chapter_jianying_draft", args);
  }
  ojson document(const ojson& result, std::string_view name) {
    return ojson::parse(testing::read_fixture_file(fs::path(result["draftPath"].get<std::string>()) / name));
  }
  std::string path_of(std::string_view rel) { return (app.data_dir() / rel).string(); }
};

// One segment as the test reads it back: where it lies and what it shows.
struct Placed {
  std::int64_t start;
  std::int64_t duration;
  std::string material;  // the material's file name or subtitle text
  bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Placed& p) {
  return out << "[" << p.start << "+" << p.duration << " " << p.material << "]";
}

// Each track by name, segments in order.
std::map<std::string, std::vector<Placed>> placed_tracks(const ojson& content) {
  std::map<std::string, std::string> names;
  for (const auto& m : content["materials"]["videos"]) names[m["id"]] = m["material_name"];
  for (const auto& m : content["materials"]["audios"]) names[m["id"]] = m["name"];
  for (const auto& m : content["materials"]["texts"]) {
    names[m["id"]] = ojson::parse(m["content"].get<std::string>())["text"];
  }
  std::map<std::string, std::vector<Placed>> tracks;
  for (const auto& track : content["tracks"]) {
    auto& placed = tracks[track["name"]];
    for (const auto& s : track["segments"]) {
      placed.push_back({s["target_timerange"]["start"], s["target_timerange"]["duration"], names[s["material_id"]]});
    }
  }
  return tracks;
}

TEST_F(DraftExportTest, LaysTheChapterOnTheTimeLineAndWritesGoldenDocuments) {
  // 1: a 2.9 s clip under a 3 s voice-over: a freeze frame of 0.1 s.
  const auto s1 = add_shot("远景", "done", picture("s1.png", 90, 160), "你好");
  give_clip(s1, 30, 2.9);
  give_voice(s1, 3000);
  // 2: a 2.99 s clip under a 3 s voice-over: the voice-over is cut to the clip.
  const auto s2 = add_shot("特写", "done", picture("s2.png", 90, 160), "  ", "旁白");
  give_clip(s2, 100, 2.99, 360, 640);
  give_voice(s2, 3000);
  // 3: a picture alone; a long shot lasts 3.5 s; no words, no subtitle.
  add_shot("全景", "done", picture("s3.png", 720, 1280));
  // 4: not drawn yet: left out of a novel's draft.
  add_shot("中景", "pending", picture("s4.png", 90, 160), "不会出现");
  // 5: its finished "video" is a picture: a still as long as its voice-over.
  const auto s5 = add_shot("近景", "done", picture("s5.png", 90, 160), "", "结尾");
  finish_task(s5, "video", picture("s5_video.png", 300, 400));
  give_voice(s5, 1200);
  give_music(20000, 1.7);

  const CommandReply reply = export_draft();
  ASSERT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
  const std::string name = fmt::format("Quarnelle_ch{}", chapter);
  EXPECT_EQ(reply.value.dump(), ojson({{"draftPath", (drafts / name).string()},
                                       {"draftName", name},
                                       {"included", 4},
                                       {"total", 5},
                                       {"warnings", ojson::array()}})
                                    .dump());

  const ojson content = document(reply.value, "draft_content.json");
  const std::string freeze = fmt::format("freeze_{}.png", s1);
  const std::string voice1 = fmt::format("voice_{}_3000.wav", s1), voice2 = fmt::format("voice_{}_3000.wav", s2);
  const std::map<std::string, std::vector<Placed>> expected{
      {"画面轨",
       {{0, 2900000, fmt::format("clip_{}.mp4", s1)},
        {2900000, 100000, freeze},
        {3000000, 2990000, fmt::format("clip_{}.mp4", s2)},
        {5990000, 3500000, "s3.png"},
        {9490000, 1200000, "s5_video.png"}}},
      {"配音轨",
       {{0, 3000000, voice1}, {3000000, 2990000, voice2}, {9490000, 1200000, fmt::format("voice_{}_1200.wav", s5)}}},
      {"配乐轨", {{0, 10690000, fmt::format("{}_music.wav", project)}}},
      {"字幕轨", {{0, 3000000, "你好"}, {3000000, 2990000, "旁白"}, {9490000, 1200000, "结尾"}}},
  };
  EXPECT_EQ(placed_tracks(content), expected);
  EXPECT_EQ(content["duration"], 10690000);
  // The freeze picture is the clip's last frame, in the draft folder.
  const fs::path freeze_file = drafts / name / "materials" / freeze;
  EXPECT_EQ(read_picture_file_dimensions(freeze_file), (PictureDimensions{180, 320}));

  const std::string text = testing::read_fixture_file(drafts / name / "draft_content.json");
  expect_golden(normalised(text, app.data_dir(), drafts), "draft_content.json");
  expect_golden(normalised(testing::read_fixture_file(drafts / name / "draft_meta_info.json"), app.data_dir(), drafts),
                "draft_meta_info.json");
  // Media stay where they are, referred to by absolute paths.
  EXPECT_NE(text.find(ojson(path_of(fmt::format("storyboard_videos/{}/clip_{}.mp4", project, s1))).dump()),
            std::string::npos);
  EXPECT_FALSE(fs::exists(registry));  // an absent registry is never created
}

TEST_F(DraftExportTest, AnnouncesTheDraftFirstInTheRegistryKeepingTheUsersOtherDrafts) {
  add_shot("近景", "done", picture("a.png", 90, 160));
  const std::string folder = (drafts / "我的草稿").string();
  const ojson before = {{"all_draft_store",
                         {{{"draft_fold_path", "C:/drafts/旧草稿一"}, {"draft_name", "旧草稿一"}},
                          {{"draft_fold_path", folder}, {"draft_name", "上次导出"}},
                          {{"draft_fold_path", "C:/drafts/旧草稿二"}, {"draft_name", "旧草稿二"}}}},
                        {"draft_ids", 3},
                        {"root_path", "C:/drafts"}};
  testing::write_fixture_file(registry, before.dump());

  for (int round = 0; round < 2; ++round) {
    const CommandReply reply = export_draft({{"draftName", "我的草稿"}});
    ASSERT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
    const ojson after = ojson::parse(testing::read_fixture_file(registry));
    const ojson& store = after["all_draft_store"];
    ASSERT_EQ(store.size(), 3u) << after.dump();
    EXPECT_EQ(store[0]["draft_fold_path"], folder);
    EXPECT_EQ(store[0]["draft_name"], "我的草稿");
    EXPECT_EQ(store[0]["draft_id"], document(reply.value, "draft_meta_info.json")["draft_id"]);
    EXPECT_EQ(store[1], before["all_draft_store"][0]);
    EXPECT_EQ(store[2], before["all_draft_store"][2]);
    EXPECT_EQ(after["draft_ids"], 3);
    EXPECT_EQ(after["root_path"], "C:/drafts");
  }
  // Replaced through a rename: no temporary file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(registry.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DraftExportTest, WithoutAChosenFolderTheDraftGoesIntoJianYingsOwnFolderCreatedOnTheWay) {
  add_shot("近景", "done", picture("a.png", 90, 160));
  ::unsetenv("JIANYING_DRAFTS_DIR");
  const fs::path own = registry.parent_path();
  ASSERT_FALSE(fs::exists(own));
  const ojson result = ok("export_chapter_jianying_draft", {{"chapterId", chapter}, {"draftName", "默认位置"}});
  EXPECT_EQ(result["draftPath"], (own / "默认位置").string());
  EXPECT_TRUE(fs::is_regular_file(own / "默认位置" / "draft_content.json"));
  EXPECT_FALSE(fs::exists(registry));

  // A registry that is not JSON is left alone and the export still succeeds.
  testing::write_fixture_file(registry, "{ not json");
  ok("export_chapter_jianying_draft", {{"chapterId", chapter}, {"draftName", "默认位置"}});
  EXPECT_EQ(testing::read_fixture_file(registry), "{ not json");
}

TEST_F(DraftExportTest, AReExportRemovesTheFreezePictureAShotNoLongerNeeds) {
  const auto s1 = add_shot("近景", "done", picture("a.png", 90, 160));
  give_clip(s1, 30, 1.0);
  give_voice(s1, 2000);
  const auto s2 = add_shot("近景", "done", picture("b.png", 90, 160));
  give_clip(s2, 30, 1.0);
  give_voice(s2, 1500);
  const ojson first = ok("export_chapter_jianying_draft", {{"chapterId", chapter}, {"draftName", "重导"}});
  const fs::path materials = drafts / "重导" / "materials";
  ASSERT_TRUE(fs::exists(materials / fmt::format("freeze_{}.png", s1)));
  ASSERT_TRUE(fs::exists(materials / fmt::format("freeze_{}.png", s2)));
  testing::write_fixture_file(drafts / "重导" / "notes.txt", "the user's own file");
  const ojson first_id = document(first, "draft_meta_info.json")["draft_id"];

  give_voice(s1, 900);  // now shorter than the clip
  const ojson second = ok("export_chapter_jianying_draft", {{"chapterId", chapter}, {"draftName", "重导"}});
  EXPECT_FALSE(fs::exists(materials / fmt::format("freeze_{}.png", s1)));
  EXPECT_TRUE(fs::exists(materials / fmt::format("freeze_{}.png", s2)));
  EXPECT_TRUE(fs::exists(drafts / "重导" / "notes.txt"));
  // Each export draws a new draft id.
  EXPECT_NE(first_id, document(second, "draft_meta_info.json")["draft_id"]);
  EXPECT_EQ(document(second, "draft_content.json")["duration"], 1000000 + 1500000);
}

// A new draft is built under a temporary name beside it and renamed when
// whole: an export killed part-way leaves nothing under the draft's name,
// only its hidden temporary folder, which the next export of that draft
// removes. The documents name the files where the finished draft holds them.
TEST_F(DraftExportTest, ANewDraftAppearsOnlyWholeAndTheNextExportClearsAKilledOnesFolder) {
  const auto s1 = add_shot("近景", "done", picture("a.png", 90, 160));
  give_clip(s1, 30, 1.0);
  give_voice(s1, 2000);  // longer than the clip: a freeze frame in the draft
  // What an export killed while it wrote the freeze frame leaves.
  const fs::path killed = drafts / ".整章.0123456789abcdef.tmp";
  testing::write_fixture_file(killed / "materials" / fmt::format("freeze_{}.png", s1), "half a picture");
  fs::last_write_time(killed, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  ASSERT_FALSE(fs::exists(drafts / "整章"));

  const ojson result = ok("export_chapter_jianying_draft", {{"chapterId", chapter}, {"draftName", "整章"}});
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(drafts)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"整章"});
  const fs::path freeze = drafts / "整章" / "materials" / fmt::format("freeze_{}.png", s1);
  EXPECT_TRUE(fs::is_regular_file(freeze));
  const ojson content = document(result, "draft_content.json");
  bool named = false;
  for (const auto& material : content["materials"]["videos"]) named = named || material["path"] == freeze.string();
  EXPECT_TRUE(named) << content["materials"]["videos"].dump();
  EXPECT_EQ(document(result, "draft_meta_info.json")["draft_fold_path"], (drafts / "整章").string());
}

TEST_F(DraftExportTest, AFailingFfmpegLeavesTheShotPictureOrAHoleWithAWarning) {
  // A shot of a product work may come without a picture: its clip alone.
  set_content_type("product");
  const auto with_picture = add_shot("近景", "done", picture("a.png", 90, 160));
  give_clip(with_picture, 30, 1.0);
  give_voice(with_picture, 2000);
  const auto without_picture = add_shot("近景", "pending", std::nullopt);
  give_clip(without_picture, 30, 1.0);
  give_voice(without_picture, 1750);
  const fs::path runs = app.data_dir() / "ffmpeg-runs.log";
  testing::write_fake_ffmpeg(app.data_dir() / "bin" / "ffmpeg", runs, "exit 1");

  const ojson result = ok("export_chapter_jianying_draft", {{"chapterId", chapter}, {"draftName", "回退"}});
  EXPECT_EQ(
      result["warnings"],
      ojson::array({fmt::format("第 1 镜（镜头 id {}）：配音比视频长，定格段用的是该镜出图而非视频末帧（无 ffmpeg "
                                "或抽帧失败）",
                                with_picture),
                    fmt::format("第 2 镜（镜头 id {}）：配音比视频长 0.75 秒，但无法取得定格画面（无法抽取视频末帧——"
                                "无 ffmpeg 或抽帧失败——且该镜没有出图），画面轨此处留有空洞，请在剪映里手动补画面",
                                without_picture)}));
  EXPECT_EQ(testing::logged_runs(runs).size(), 2u);  // one failed run per shot
  const auto tracks = placed_tracks(document(result, "draft_content.json"));
  EXPECT_EQ(tracks.at("画面轨"),
            (std::vector<Placed>{{0, 1000000, fmt::format("clip_{}.mp4", with_picture)},
                                 {1000000, 1000000, "a.png"},
                                 {2000000, 1000000, fmt::format("clip_{}.mp4", without_picture)}}));
  EXPECT_EQ(tracks.at("配音轨").back(), (Placed{2000000, 1750000, fmt::format("voice_{}_1750.wav", without_picture)}));
  EXPECT_TRUE(fs::is_empty(drafts / "回退" / "materials"));  // no freeze picture was made
}

TEST_F(DraftExportTest, DefaultsTheNameAndRefusesNamesThatAreNotOneFolder) {
  add_shot("近景", "done", picture("a.png", 90, 160));
  const std::string fallback = fmt::format("Quarnelle_ch{}", chapter);
  for (const ojson& extra :
       {ojson::object(), ojson{{"draftName", nullptr}}, ojson{{"draftName", ""}}, ojson{{"draftName", " \t\u3000"}}}) {
    const ojson result = ok("export_chapter_jianying_draft", [&] {
      ojson args = {{"chapterId", chapter}};
      args.update(extra);
      return args;
    }());
    EXPECT_EQ(result["draftName"], fallback) << extra.dump();
  }
  const ojson spaced = ok("export_chapter_jianying_draft", {{"chapterId", chapter}, {"draftName", " 前有空格"}});
  EXPECT_EQ(spaced["draftName"], " 前有空格");
  EXPECT_TRUE(fs::is_directory(drafts / " 前有空格"));

  for (const char* refused :
       {"a/b", "../上一层", "a\\b", "C:x", "..", "结尾点.", "CON", "nul.txt", "a*b", "a?b", "a<b", "a|b"}) {
    expect_error(export_draft({{"draftName", refused}}), "INVALID_INPUT",
                 "参数无效: 草稿名无效：只能是单个合法文件夹名（不能为空，不能含 / \\ : * ? \" < > |，不能是 . 或 ..，"
                 "不能以点或空格结尾，不能是 CON / NUL / COM1 等保留名）");
  }
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(drafts)) folders.push_back(entry.path().filename().string());
  std::ranges::sort(folders);
  EXPECT_EQ(folders, (std::vector<std::string>{" 前有空格", fallback}));
  EXPECT_EQ(export_draft({{"draftName", 12}}).kind, CommandReplyKind::argument_error);
  EXPECT_EQ(call("export_chapter_jianying_draft", ojson::object()).kind, CommandReplyKind::argument_error);
}

TEST_F(DraftExportTest, ChoosesShotsByWhatTheWorkIsMadeOf) {
  const std::string asks_for_pictures = "参数无效: 本章还没有已出图的分镜，无法导出剪映草稿（请先出图）";
  expect_error(export_draft(), "INVALID_INPUT", asks_for_pictures);  // no shot at all
  set_content_type("product");
  expect_error(export_draft(), "INVALID_INPUT", asks_for_pictures);

  // Pictures that are not done: nothing for a novel, everything for footage.
  set_content_type("novel");
  add_shot("近景", "pending", picture("a.png", 90, 160));
  add_shot("近景", "failed", picture("b.png", 90, 160));
  const auto only_clip = add_shot("近景", "pending", std::nullopt);
  give_clip(only_clip, 30, 1.0);
  add_shot("近景", "done", "  ");
  expect_error(export_draft(), "INVALID_INPUT", asks_for_pictures);
  EXPECT_TRUE(fs::is_empty(drafts));

  for (const char* footage : {"product", "science_video", "course", "free"}) {
    set_content_type(footage);
    const ojson result = ok("export_chapter_jianying_draft", {{"chapterId", chapter}});
    EXPECT_EQ(result["included"], 3) << footage;
    EXPECT_EQ(result["total"], 4) << footage;
  }
  exec(fmt::format("UPDATE storyboard_shot SET image_path = NULL WHERE chapter_id = {}", chapter));
  exec(fmt::format("DELETE FROM media_task"));
  set_content_type("product");
  expect_error(export_draft(), "INVALID_INPUT",
               "参数无效: 本章还没有可导出的分镜，无法导出剪映草稿（请先给分镜填充素材或出图）");
  set_content_type("kids");
  expect_error(export_draft(), "INVALID_INPUT", asks_for_pictures);
}

TEST_F(DraftExportTest, RefusedMissingAndOddMediaAreLeftOutOrMeasuredByTheirFallbacks) {
  // Refused voice-over and clip paths: warned and left out; the picture shows.
  const auto refused = add_shot("特写", "done", picture("a.png", 90, 160));
  finish_task(refused, "tts", "../outside.wav");
  finish_task(refused, "video", "notes/clip.mp4");
  // A voice-over whose file is missing lasts 2.5 s.
  const auto missing_voice = add_shot("特写", "done", picture("b.png", 90, 160));
  finish_task(missing_voice, "tts", fmt::format("storyboard_audios/{}/gone.wav", project));
  // An animated PNG as the finished video: a clip of 1080×1920 and a still's length.
  const auto animated = add_shot("远景", "done", picture("c.png", 90, 160));
  const std::string apng = fmt::format("storyboard_videos/{}/moving.png", project);
  testing::make_animated_png(app.data_dir() / apng, 64, 64);
  finish_task(animated, "video", apng);
  // A shot whose stored picture is refused: a hole.
  const auto hole = add_shot("特写", "done", "C:/pictures/x.png");
  // A clip of 0.3 s still shows for half a second.
  const auto short_clip = add_shot("特写", "done", picture("d.png", 90, 160));
  give_clip(short_clip, 30, 0.3);
  // Music shorter than the draft ends early; a negative volume is silence.
  give_music(1000, -0.5);

  const ojson result = ok("export_chapter_jianying_draft", {{"chapterId", chapter}});
  const auto label = [](int position, std::int64_t id) { return fmt::format("第 {} 镜（镜头 id {}）", position, id); };
  EXPECT_EQ(result["warnings"],
            ojson::array({label(1, refused) + "：配音的路径不在媒体产物目录内，已按缺失处理（未写入草稿）",
                          label(1, refused) + "：视频的路径不在媒体产物目录内，已按缺失处理（未写入草稿）",
                          label(4, hole) + "：出图的路径不在媒体产物目录内，已按缺失处理（未写入草稿）",
                          label(4, hole) + "：没有可用的画面素材，画面轨此处留有空洞，请在剪映里手动补画面"}));
  const ojson content = document(result, "draft_content.json");
  const auto tracks = placed_tracks(content);
  EXPECT_EQ(tracks.at("画面轨"), (std::vector<Placed>{{0, 2500000, "a.png"},
                                                      {2500000, 2500000, "b.png"},
                                                      {5000000, 3500000, "moving.png"},
                                                      {11000000, 500000, fmt::format("clip_{}.mp4", short_clip)}}));
  EXPECT_EQ(tracks.at("配音轨"), (std::vector<Placed>{{2500000, 2500000, "gone.wav"}}));
  EXPECT_EQ(tracks.at("配乐轨"), (std::vector<Placed>{{0, 1000000, fmt::format("{}_music.wav", project)}}));
  EXPECT_EQ(content["duration"], 11500000);
  EXPECT_FALSE(tracks.contains("字幕轨"));
  const ojson& moving = content["materials"]["videos"][2];
  EXPECT_EQ(moving["type"], "video");
  EXPECT_EQ(moving["width"], 1080);
  EXPECT_EQ(moving["height"], 1920);
  EXPECT_EQ(content["tracks"][2]["segments"][0]["volume"], 0.0);
}

TEST_F(DraftExportTest, ClipsClaimingAbsurdLengthsStillGiveTimesThatNeverGoBack) {
  // A broken or made-up movie header may claim any length: two such clips in a
  // row would run past the largest time the documents can hold.
  std::vector<std::int64_t> shots;
  for (const char* name : {"a.png", "b.png"}) {
    const auto shot = add_shot("特写", "done", picture(name, 90, 160));
    const std::string rel = fmt::format("storyboard_videos/{}/endless_{}.mp4", project, shot);
    testing::write_fixture_file(app.data_dir() / rel,
                                testing::mp4_box("moov", testing::movie_header(1, std::uint64_t{1} << 62, true) +
                                                             testing::track("vide", 720, 1280)));
    finish_task(shot, "video", rel);
    shots.push_back(shot);
  }
  const ojson content = document(ok("export_chapter_jianying_draft", {{"chapterId", chapter}}), "draft_content.json");
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(placed_tracks(content).at("画面轨"),
            (std::vector<Placed>{{0, kLatest, fmt::format("endless_{}.mp4", shots[0])},
                                 {kLatest, kLatest, fmt::format("endless_{}.mp4", shots[1])}}));
  EXPECT_EQ(content["duration"], kLatest);
}

}  // namespace
}  // namespace quarnelle
