// Candidate pictures through their commands: listing backfills an unrecorded
// picture, switching checks owner and file, deleting falls back to the newest
// usable candidate, reconciliation against the files on disk, and pictures
// read as data URLs.

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "services/storyboard/shot_image_candidates.h"
#include "shared/base64.h"
#include "shared/unicode.h"
#include "storyboard_fixture.h"
#include "support/log_capture.h"

namespace quarnelle::testing {
namespace {

// Some cases store a path with blanks around it. Trimming gives the name the file really has on
// disk, so the test can write or measure that file.
std::string trim_path(std::string_view path) { return std::string(trim_unicode_whitespace(path)); }

// Every path and count here is built on work_ and chapter_ from the base fixture. The tests write
// rows and files straight through its helpers and then check what the commands make of them.
class ShotImages : public StoryboardTest {
 protected:
  // The result is relative and uses forward slashes, as stored in the database. Join it to
  // app.data_dir() before looking at the disk.
  std::string picture(std::string_view name) const { return fmt::format("storyboard_images/{}/{}/{}", work_, chapter_, name); }
  // Deleting a candidate only sets deleted_at, so this count drops while the row itself stays in
  // the table.
  std::int64_t candidates(std::int64_t shot_id) const {
    return count(fmt::format("SELECT COUNT(*) FROM shot_image WHERE shot_id = {} AND deleted_at IS NULL", shot_id));
  }
};

TEST_F(ShotImages, APictureFromBeforeCandidatesIsRecordedOnce) {
  std::int64_t s = new_shot({{"image_prompt", "雨夜"}});
  // This sets the picture on the shot alone: no candidate row and no file is written. The listing
  // below therefore has to build its row from the shot's own columns.
  set_picture(s, picture("old.png"), "done", "seed-1");
  // The first round inserts the missing row and the second has to find it again. A backfill that
  // did not look for an existing row would list two in round two.
  for (int round = 0; round < 2; ++round) {
    ojson listed = ok("list_shot_images", {{"shotId", s}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["path"], picture("old.png"));
    EXPECT_EQ(listed[0]["source"], "ai");
    EXPECT_EQ(listed[0]["prompt_snapshot"], "雨夜");
    EXPECT_EQ(listed[0]["seed"], "seed-1");
    EXPECT_TRUE(listed[0]["provider_id"].is_null());
    std::vector<std::string> keys;
    for (const auto& item : listed[0].items()) keys.push_back(item.key());
    // The whole key list is compared in order, so adding, renaming or moving a field in the reply
    // fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "shot_id", "path", "source", "prompt_snapshot", "seed",
                                              "provider_id", "created_at"}));
  }
  // A shot without a picture gives an empty array; the backfill must not invent a row for a null
  // path.
  EXPECT_EQ(ok("list_shot_images", {{"shotId", new_shot()}}), ojson::array());
  expect_error(call("list_shot_images", {{"shotId", 9999}}), "NOT_FOUND", "未找到: 分镜 '9999' 不存在");

  // Switching backfills too, so the replaced picture stays available.
  std::int64_t t = new_shot();
  // Nothing lists the candidates of this shot, so the row counted at the end can only come from
  // the switch.
  set_picture(t, picture("t-old.png"), "done");
  put_file(picture("t-new.png"), 10);
  std::int64_t fresh = add_candidate(t, picture("t-new.png"), "import");
  ok("set_current_shot_image", {{"shotId", t}, {"imageId", fresh}});
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM shot_image WHERE shot_id = {} AND path = '{}'", t,
                              picture("t-old.png"))),
            1);
}

TEST_F(ShotImages, SwitchingChecksTheCandidateAndItsFile) {
  std::int64_t s = new_shot();
  std::int64_t other = new_shot();
  put_file(picture("mine.png"), 10);
  put_file(picture("theirs.png"), 10);
  std::int64_t mine = add_candidate(s, picture("mine.png"), "import", "42");
  std::int64_t theirs = add_candidate(other, picture("theirs.png"));
  // A candidate row can be added without its file, which is how the missing-file case is set up.
  std::int64_t missing_file = add_candidate(s, picture("gone.png"));
  std::int64_t outside = add_candidate(s, "../outside.png");
  // This folder does exist, because the pictures written above lie beneath it. A plain existence
  // check would accept it; only a check for a regular file refuses it.
  std::int64_t folder = add_candidate(s, fmt::format("storyboard_images/{}", work_));
  // It shares mine.png, whose file is present, so the deletion mark is the only possible reason
  // for refusing it.
  std::int64_t deleted = add_candidate(s, picture("mine.png"));
  exec(fmt::format("UPDATE shot_image SET deleted_at = 'x' WHERE id = {}", deleted));

  struct Case {
    std::int64_t shot, image;
    std::string code, message;  // empty: accepted
  };
  const std::string no_file = "参数无效: 候选图文件已不存在或路径无效，无法设为当前图";
  // The accepted case has to stay last: after each refusal the loop expects the shot to have no
  // picture yet, which would no longer hold once a switch had succeeded. The 8888 case uses a
  // valid candidate to show that the unknown shot is what gets reported.
  const std::vector<Case> cases = {
      {s, theirs, "INVALID_INPUT", "参数无效: 该候选图不属于此分镜"},
      {s, missing_file, "INVALID_INPUT", no_file},
      {s, outside, "INVALID_INPUT", no_file},
      {s, folder, "INVALID_INPUT", no_file},
      {s, deleted, "NOT_FOUND", fmt::format("未找到: 候选图 '{}' 不存在或已删除", deleted)},
      {s, 7777, "NOT_FOUND", "未找到: 候选图 '7777' 不存在或已删除"},
      {8888, mine, "NOT_FOUND", "未找到: 分镜 '8888' 不存在"},
      {s, mine, "", ""},
  };
  for (const Case& c : cases) {
    CommandReply reply = call("set_current_shot_image", {{"shotId", c.shot}, {"imageId", c.image}});
    if (c.code.empty()) {
      ASSERT_TRUE(reply.is_ok()) << reply.value.dump();
      EXPECT_EQ(reply.value["image_path"], picture("mine.png"));
      EXPECT_EQ(reply.value["status"], "done");
      // The seed comes from the candidate row, where it was stored as "42", so switching brings
      // the picture's own seed along with its path.
      EXPECT_EQ(reply.value["seed"], "42");
    } else {
      expect_error(reply, c.code, c.message);
      EXPECT_TRUE(shot(s)["image_path"].is_null()) << c.image;
    }
  }
}

TEST_F(ShotImages, DeletingTheCurrentPictureFallsBackToTheNewestUsableOne) {
  std::int64_t s = new_shot();
  put_file(picture("oldest.png"), 10);
  put_file(picture("current.png"), 10);
  std::int64_t oldest = add_candidate(s, picture("oldest.png"), "ai", "s-old");
  // This row is newer than oldest.png but has no file, so a fallback that looked only at row order
  // would pick it.
  add_candidate(s, picture("newer-but-missing.png"), "ai", "s-missing");
  std::int64_t current = add_candidate(s, picture("current.png"), "import", "s-cur");
  set_picture(s, picture("current.png"), "done", "s-cur");

  // With current.png gone, the rows left are newer-but-missing.png and then oldest.png. The first
  // is passed over for lack of a file, so the shot takes the path and seed "s-old" of the second.
  ojson after = ok("delete_shot_image", {{"imageId", current}});
  EXPECT_EQ(after["id"], s);
  EXPECT_EQ(after["image_path"], picture("oldest.png"));
  EXPECT_EQ(after["status"], "done");
  EXPECT_EQ(after["seed"], "s-old");

  // Only the row without a file remains now, so there is nothing to fall back to: path and seed
  // become null and the status returns to "pending".
  after = ok("delete_shot_image", {{"imageId", oldest}});
  EXPECT_TRUE(after["image_path"].is_null());
  EXPECT_EQ(after["status"], "pending");
  EXPECT_TRUE(after["seed"].is_null());
  EXPECT_EQ(candidates(s), 1);  // the missing file's row is hidden only when deleted itself
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / picture("current.png")));  // files are never deleted
}

TEST_F(ShotImages, DeletingAnotherCandidateHidesOnlyThatOne) {
  std::int64_t s = new_shot();
  put_file(picture("cur.png"), 10);
  std::int64_t cur = add_candidate(s, picture("cur.png"));
  // No file is written for the spare, so hiding a candidate does not depend on its file being
  // there.
  std::int64_t spare = add_candidate(s, picture("spare.png"));
  set_picture(s, picture("cur.png"), "done", "7");
  const ojson before = shot(s);
  ojson after = ok("delete_shot_image", {{"imageId", spare}});
  EXPECT_EQ(after["image_path"], before["image_path"]);
  EXPECT_EQ(after["seed"], "7");
  // The shot's updated_at must stay as it was, since removing a candidate that is not current is
  // no change to the shot.
  EXPECT_EQ(after["updated_at"], before["updated_at"]);
  // A second delete of the same candidate is an error, not a silent success.
  expect_error(call("delete_shot_image", {{"imageId", spare}}), "NOT_FOUND",
               fmt::format("未找到: 候选图 '{}' 不存在或已删除", spare));
  EXPECT_EQ(candidates(s), 1);
  // The candidate of a deleted shot is hidden, then the answer says the shot is gone.
  ok("delete_storyboard_shot", {{"id", s}});
  // An error reply does not mean that nothing happened here: the count was 1 before this call and
  // is 0 after it.
  expect_error(call("delete_shot_image", {{"imageId", cur}}), "NOT_FOUND", fmt::format("未找到: 分镜 '{}' 不存在", s));
  EXPECT_EQ(candidates(s), 0);
}

TEST_F(ShotImages, TheSummaryCountsPicturesBySourceAndFinishedMedia) {
  // An unknown chapter is not an error; it gives zero for each count.
  EXPECT_EQ(ok("chapter_artifact_summary", {{"chapterId", 4040}}),
            (ojson{{"shots", 0}, {"shots_with_image", 0}, {"user_images", 0}, {"videos", 0}, {"audios", 0}}));
  std::int64_t unrecorded = new_shot();
  set_picture(unrecorded, picture("a.png"), "done");  // counts as "ai"
  std::int64_t imported = new_shot();
  add_candidate(imported, picture("b.png"), "import");
  set_picture(imported, picture("b.png"), "done");
  std::int64_t blank = new_shot();
  // A path of blanks counts as no picture, even with the status "done".
  set_picture(blank, "  ", "done");
  std::int64_t with_media = new_shot();
  // Media counts need both the status "done" and a path that is not blank. The video row has both;
  // the first tts row has a blank path and the second has failed, which gives 1 video and 0
  // audios.
  exec(fmt::format("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES ({0}, 'video', 'done', "
                   "'storyboard_videos/v.mp4'), ({0}, 'tts', 'done', '  '), ({0}, 'tts', 'failed', 'x.mp3')",
                   with_media));
  ok("delete_storyboard_shot", {{"id", new_shot()}});
  // The four shots are unrecorded, imported, blank and with_media; the deleted one is left out.
  // Two of them have a picture, and only b.png came from an import.
  EXPECT_EQ(ok("chapter_artifact_summary", {{"chapterId", chapter_}}),
            (ojson{{"shots", 4}, {"shots_with_image", 2}, {"user_images", 1}, {"videos", 1}, {"audios", 0}}));
}

TEST_F(ShotImages, ReconcileFailsDoneShotsWhosePictureIsMissingOrShort) {
  struct Case {
    std::string name;
    std::string status;
    std::optional<std::string> path;
    std::optional<std::size_t> file_size;  // none: no file written
    bool repaired;
  };
  // The size limit lies between the first two cases: 1023 bytes is too short and 1024 is enough.
  // Only "done" shots with a path that is not blank are examined, so the last four cases stay
  // untouched although none of them has a file.
  const std::vector<Case> cases = {
      {"1023 bytes", "done", picture("short.png"), 1023, true},
      {"1024 bytes", "done", picture("exact.png"), 1024, false},
      {"missing file", "done", picture("missing.png"), {}, true},
      {"path with spaces around", "done", " " + picture("spaced.png") + " ", 2048, false},
      {"leaves the data directory", "done", "../escape.png", {}, true},
      {"a folder", "done", fmt::format("storyboard_images/{}", work_), {}, true},
      {"pending with a missing file", "pending", picture("p.png"), {}, false},
      {"failed with a missing file", "failed", picture("f.png"), {}, false},
      {"done without a path", "done", {}, {}, false},
      {"done with a blank path", "done", " ", {}, false},
  };
  // Kept in the order of the cases, so shots[i] belongs to cases[i] in the checks below.
  std::vector<std::int64_t> shots;
  for (const Case& c : cases) {
    std::int64_t s = new_shot();
    shots.push_back(s);
    // Reading *c.path is allowed because each case with a file size also has a path. The file goes
    // to the trimmed name, while the row keeps the blanks.
    if (c.file_size) put_file(trim_path(*c.path), *c.file_size);
    set_picture(s, c.path, c.status, "seed");
    // The stand-by path "x" gives shots without a path a candidate too, so the later count is 1
    // for each case.
    add_candidate(s, c.path.value_or("x"));
    // Of these three tasks only the finished image task may be changed by a repair. The failed
    // image task and the video are there to show that a wider update would be noticed.
    exec(fmt::format("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES ({0}, 'image', 'done', 'r'), "
                     "({0}, 'image', 'failed', NULL), ({0}, 'video', 'done', 'v')",
                     s));
  }
  // The capture has to exist before the command runs, or its messages would be missed.
  LogCapture log("quarnelle_lib::services::storyboard");
  std::int64_t expected = std::ranges::count_if(cases, [](const Case& c) { return c.repaired; });
  EXPECT_EQ(ok("reconcile_chapter_images", {{"chapterId", chapter_}}), expected);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const ojson after = shot(shots[i]);
    // Joins a shot's image tasks in id order as status:error, with a null error shown as empty. An
    // untouched shot therefore reads "done:|failed:".
    const std::string image_tasks = text(fmt::format(
        "SELECT group_concat(status || ':' || COALESCE(error, ''), '|') FROM (SELECT status, error FROM media_task "
        "WHERE shot_id = {} AND kind = 'image' ORDER BY id)",
        shots[i]));
    if (c.repaired) {
      EXPECT_EQ(after["status"], "failed") << c.name;
      EXPECT_TRUE(after["image_path"].is_null()) << c.name;
      EXPECT_TRUE(after["seed"].is_null()) << c.name;
      EXPECT_EQ(image_tasks, "failed:出图文件缺失或损坏（0 字节/内容不完整），已标为失败，请重新出图|failed:") << c.name;
    } else {
      EXPECT_EQ(after["status"], c.status) << c.name;
      // An untouched path is compared with its blanks still in place, so the check must trim only
      // its own copy. A case without a path expects JSON null.
      EXPECT_EQ(after["image_path"], c.path ? ojson(*c.path) : ojson()) << c.name;
      EXPECT_EQ(image_tasks, "done:|failed:") << c.name;
    }
    EXPECT_EQ(text(fmt::format("SELECT status FROM media_task WHERE shot_id = {} AND kind = 'video'", shots[i])), "done");
    EXPECT_EQ(candidates(shots[i]), 1) << c.name;  // candidates are kept
  }
  const auto messages = log.messages();
  // One message for each repaired shot, so 4 for this table, and none for the shots left alone.
  EXPECT_EQ(messages.size(), static_cast<std::size_t>(expected));
  EXPECT_NE(std::ranges::find(messages, fmt::format("分镜 {} 出图对账失败（{} 缺失或损坏），已标记为待重出", shots[0],
                                                    picture("short.png"))),
            messages.end());
  // A second run finds nothing, because the repaired shots are now "failed" and no longer looked
  // at.
  EXPECT_EQ(ok("reconcile_chapter_images", {{"chapterId", chapter_}}), 0);
  EXPECT_EQ(ok("reconcile_chapter_images", {{"chapterId", 5050}}), 0);
}

TEST_F(ShotImages, TheCurrentPictureIsReadAsADataUrlByItsExtension) {
  struct Case {
    std::string name;
    std::string type;
  };
  // The extension is matched without regard to case. A gif or a name without an extension falls
  // back to image/png.
  const std::vector<Case> cases = {
      {"a.JPG", "image/jpeg"}, {"b.jpeg", "image/jpeg"}, {"c.WebP", "image/webp"},
      {"d.png", "image/png"},  {"e.gif", "image/png"},   {"noext", "image/png"},
  };
  for (const Case& c : cases) {
    std::int64_t s = new_shot();
    put_file(picture(c.name), 3);
    set_picture(s, picture(c.name), "done");
    // put_file writes three "x" bytes, and "xxx" in base64 is eHh4. Reading has no lower size
    // limit, unlike the reconciliation with its 1024 bytes.
    EXPECT_EQ(ok("read_storyboard_image", {{"shotId", s}}), fmt::format("data:{};base64,eHh4", c.type)) << c.name;
  }
  std::int64_t none = new_shot();
  expect_error(call("read_storyboard_image", {{"shotId", none}}), "INVALID_INPUT", "参数无效: 该分镜还没有出图");
  set_picture(none, " ", "done");
  expect_error(call("read_storyboard_image", {{"shotId", none}}), "INVALID_INPUT", "参数无效: 该分镜还没有出图");
  // This path has no ".." and stays inside the data directory, yet it is refused because it is not
  // in a media folder.
  set_picture(none, "app.db", "done");
  expect_error(call("read_storyboard_image", {{"shotId", none}}), "INVALID_INPUT",
               "参数无效: 媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）");
  set_picture(none, picture("absent.png"), "done");
  // The path passes the folder check and fails only when the file is read, hence IO_ERROR and not
  // INVALID_INPUT.
  EXPECT_EQ(call("read_storyboard_image", {{"shotId", none}}).value["code"], "IO_ERROR");
  expect_error(call("read_storyboard_image", {{"shotId", 6060}}), "NOT_FOUND", "未找到: 分镜 '6060' 不存在");
}

TEST_F(ShotImages, APickedFileIsReadUpTo20MiB) {
  TempDir dir("pick");
  // Writes a file of exactly the given size and returns its full path. The content is irrelevant,
  // because the type is taken from the extension.
  const auto write = [&](std::string_view name, std::size_t size) {
    std::ofstream(dir / std::string(name), std::ios::binary) << std::string(size, 'a');
    return (dir / std::string(name)).string();
  };
  struct Case {
    std::string path;
    std::string code, answer;  // code empty: the answer is a data URL with this type
  };
  const std::size_t limit = 20 * 1024 * 1024;
  // The files are written while this table is being built. The limit is inclusive: 20971520 bytes
  // pass and one more is refused. Here a gif keeps image/gif, unlike a picture read through its
  // shot. In the NUL case nul.png exists, so code that cut the path at the NUL would wrongly find
  // it.
  const std::vector<Case> cases = {
      {write("limit.png", limit), "", "image/png"},
      {write("over.png", limit + 1), "INVALID_INPUT", "参数无效: 图片过大（超过 20MB）"},
      {write("anim.GIF", 2), "", "image/gif"},
      {write("photo.Jpeg", 2), "", "image/jpeg"},
      {write("pic.webp", 2), "", "image/webp"},
      {write("noext", 2), "", "image/png"},
      {"  " + write("spaced.jpg", 2) + "\n", "", "image/jpeg"},
      {(dir / "absent.png").string(), "INVALID_INPUT", "参数无效: 图片文件不存在"},
      {dir.path().string(), "INVALID_INPUT", "参数无效: 图片文件不存在"},
      {write("nul.png", 2) + std::string(1, '\0') + "x", "INVALID_INPUT", "参数无效: 图片文件不存在"},
  };
  for (const Case& c : cases) {
    CommandReply reply = call("read_image_file_as_data_url", {{"path", c.path}});
    if (!c.code.empty()) {
      expect_error(reply, c.code, c.answer);
      continue;
    }
    ASSERT_TRUE(reply.is_ok()) << c.path << reply.value.dump();
    const std::string url = reply.value.get<std::string>();
    const std::string head = fmt::format("data:{};base64,", c.answer);
    ASSERT_TRUE(url.starts_with(head)) << c.path;
    auto bytes = base64_decode(std::string_view(url).substr(head.size()));
    ASSERT_TRUE(bytes);
    // Comparing sizes proves that the whole file was encoded. The path is trimmed first because
    // the spaced.jpg case would not be found on disk otherwise.
    EXPECT_EQ(bytes->size(), std::filesystem::file_size(std::string(trim_path(c.path)))) << c.path;
  }
}

TEST_F(ShotImages, APortraitIsReadWithGifShownAsPng) {
  std::int64_t id = ok("create_character", {{"input", {{"project_id", work_}, {"name", "林晓"}}}}).get<std::int64_t>();
  expect_error(call("read_character_ref_image", {{"characterId", id}}), "INVALID_INPUT", "参数无效: 该角色还没有参考图");
  struct Case {
    std::string stored;
    std::string answer;
  };
  put_file("character_refs/1_a.gif", 3);
  put_file("character_refs/1_b.jpeg", 3);
  // The second path is stored with blanks around it and must still find its file.
  const std::vector<Case> cases = {
      {"character_refs/1_a.gif", "data:image/png;base64,eHh4"},
      {" character_refs/1_b.jpeg ", "data:image/jpeg;base64,eHh4"},
  };
  for (const Case& c : cases) {
    exec(fmt::format("UPDATE character SET ref_image_path = '{}' WHERE id = {}", c.stored, id));
    EXPECT_EQ(ok("read_character_ref_image", {{"characterId", id}}), c.answer) << c.stored;
  }
  // The character now holds a path that leaves the media folders, and it keeps that path through
  // the deletion below. The NOT_FOUND at the end therefore shows that the character is checked
  // before its path.
  exec(fmt::format("UPDATE character SET ref_image_path = '../x.png' WHERE id = {}", id));
  expect_error(call("read_character_ref_image", {{"characterId", id}}), "INVALID_INPUT",
               "参数无效: 媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）");
  ok("delete_character", {{"id", id}});
  expect_error(call("read_character_ref_image", {{"characterId", id}}), "NOT_FOUND",
               fmt::format("未找到: 角色 '{}' 不存在", id));
}

TEST_F(ShotImages, ARefusedStoredPathIsLoggedWithItsLabelAndReadsAsMissing) {
  LogCapture log("quarnelle_lib::services::media");
  // A refused path gives an empty result instead of an error. The third argument is only a label
  // for the log message.
  EXPECT_FALSE(resolve_stored_media_path(app.data_dir(), "app.db", "配音"));
  // No such file is written, so resolving checks where a path leads and not whether anything is
  // there.
  auto inside = resolve_stored_media_path(app.data_dir(), "storyboard_audios/a.mp3", "配音");
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, app.data_dir() / "storyboard_audios" / "a.mp3");
  // Exactly one message: the refused path is logged and the accepted one is not.
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0],
            "[媒体路径] 配音的库内路径 app.db 不在媒体产物目录内，已按缺失处理: 参数无效: "
            "媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）");
}

}  // namespace
}  // namespace quarnelle::testing
