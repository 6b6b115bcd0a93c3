// The shot store through its commands: appended positions, sources and the
// legacy rule, what an update keeps, reorder, clear, the record's members per
// source, project_has_images and the argument decoding of shot records.

#include <functional>

#include <fmt/format.h>

#include "services/storyboard/shot_queries.h"
#include "storyboard_fixture.h"

namespace quarnelle::testing {
namespace {

class ShotStore : public StoryboardTest {};

// Expects the source in the form the message quotes, because nothing is trimmed here. A padded
// value has to be passed in its trimmed form.
std::string source_refusal(std::string_view trimmed) {
  return fmt::format("参数无效: 分镜来源「{}」无效，只能是 ai / user / import", trimmed);
}

TEST_F(ShotStore, NewShotsAppendAfterTheLargestLivePosition) {
  // The first shot of a chapter gets position 0 and number 1. A default number is the position
  // plus one.
  std::int64_t first = new_shot();
  EXPECT_EQ(shot(first)["order_index"], 0);
  EXPECT_EQ(shot(first)["shot_no"], 1);
  // This shot stays live to the end of the test, so its position 1 decides where the last append
  // lands.
  new_shot({{"order_index", 1}});
  // The given 42 shows that an explicit number is stored as it is. It doesn't steer later
  // defaults: the next shot takes position 7 + 1 = 8 and number 8 + 1 = 9, not 43.
  std::int64_t far = new_shot({{"order_index", 7}, {"shot_no", 42}});
  EXPECT_EQ(shot(far)["shot_no"], 42);
  std::int64_t next = new_shot();
  EXPECT_EQ(shot(next)["order_index"], 8);
  EXPECT_EQ(shot(next)["shot_no"], 9);

  // With positions 8 and 7 deleted, the live ones are 0 and 1, so the next append gets position 2
  // and number 3. If deleted rows still counted, it would land on 9.
  ok("delete_storyboard_shot", {{"id", next}});
  ok("delete_storyboard_shot", {{"id", far}});
  std::int64_t after_deletes = new_shot();
  EXPECT_EQ(shot(after_deletes)["order_index"], 2);
  EXPECT_EQ(shot(after_deletes)["shot_no"], 3);

  // Positions are counted per chapter, so the first shot of a second chapter in the same work
  // starts again at 0.
  std::int64_t other_chapter = new_chapter(work_, "第二章");
  EXPECT_EQ(shot(new_shot({{"chapter_id", other_chapter}}))["order_index"], 0);
}

TEST_F(ShotStore, CreateStoresTheTrimmedSourceOrUserAndRefusesOthers) {
  struct Case {
    ojson source;                       // null: key left out
    std::optional<std::string> stored;  // none: refused
  };
  const std::vector<Case> cases = {
      {nullptr, "user"}, {"", "user"},   {" \u3000", "user"}, {" import ", "import"}, {"ai", "ai"},
      {"user", "user"},  {"legacy", {}}, {"AI", {}},          {"Import", {}},         {"manual", {}},
  };
  for (const Case& c : cases) {
    ojson input = {{"project_id", work_}, {"chapter_id", chapter_}};
    if (!c.source.is_null()) input["source"] = c.source;
    CommandReply reply = call("create_storyboard_shot", {{"input", input}});
    if (!c.stored) {
      // The refused values in the table have no surrounding blanks, so the raw text is already
      // what the message quotes.
      expect_error(reply, "INVALID_INPUT", source_refusal(c.source.get<std::string>()));
      continue;
    }
    ASSERT_TRUE(reply.is_ok()) << c.source.dump() << reply.value.dump();
    // Read from the column and not through the record, because the record leaves the source member
    // out for "ai" shots.
    EXPECT_EQ(text(fmt::format("SELECT source FROM storyboard_shot WHERE id = {}", reply.value.get<std::int64_t>())),
              *c.stored)
        << c.source.dump();
  }
  // Six of the ten cases are accepted. An exact count also shows that a refused create leaves no
  // row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot"), 6);
}

TEST_F(ShotStore, CreateChecksThatTheChapterBelongsToTheWork) {
  std::int64_t other_work = new_work("别的书");
  // This chapter does exist, but under another work. That separates the mismatch error, which
  // names the real owner, from the not-found errors below.
  std::int64_t foreign = new_chapter(other_work, "外章");
  expect_error(call("create_storyboard_shot", {{"input", {{"project_id", work_}, {"chapter_id", foreign}}}}),
               "INVALID_INPUT",
               fmt::format("参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", foreign,
                           work_, other_work));
  // chapter_ exists but doesn't belong to work 999, so both a missing work and a mismatch could be
  // reported. The missing work wins.
  expect_error(call("create_storyboard_shot", {{"input", {{"project_id", 999}, {"chapter_id", chapter_}}}}),
               "NOT_FOUND", "未找到: 作品 '999' 不存在");
  expect_error(call("create_storyboard_shot", {{"input", {{"project_id", work_}, {"chapter_id", 999}}}}), "NOT_FOUND",
               "未找到: 章节 '999' 不存在");
  // The check runs before the source is looked at.
  expect_error(call("create_storyboard_shot",
                    {{"input", {{"project_id", 999}, {"chapter_id", chapter_}, {"source", "legacy"}}}}),
               "NOT_FOUND", "未找到: 作品 '999' 不存在");
  // None of the four refused calls may have inserted a row before failing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot"), 0);
}

// Gives a non-empty value to each text field the update test looks at, so that "emptied" and
// "kept" can be told apart afterwards. The work and chapter are left to new_shot, and the position
// to the store. The source is "import" because an "ai" source would be missing from the record.
const ojson kFullInput = {
    {"shot_no", 5},           {"scene", "雨夜街头"},       {"shot_type", "近景"},
    {"visual_kind", "实拍"},  {"characters", {"林晓"}},    {"action", "回头"},
    {"dialogue", "谁？"},     {"narration", "风起"},       {"emotion", "紧张"},
    {"camera", "推"},         {"angle", "仰拍"},           {"composition", "三分"},
    {"lens", "35mm"},         {"lighting", "冷光"},        {"speaker", "林晓"},
    {"image_prompt", "雨夜"}, {"negative_prompt", "模糊"}, {"notes", "备注"},
    {"video_prompt", "慢推"}, {"source", "import"},        {"point_id", 77},
};

TEST_F(ShotStore, UpdateEmptiesTheTextFieldsButKeepsTheLaterOnesWhenAbsent) {
  std::int64_t id = new_shot(kFullInput);
  // A snapshot taken before the update. The kept members are compared with it, which also covers
  // values the store chose itself, such as order_index and status.
  const ojson before = shot(id);
  std::int64_t other_work = new_work("别处");
  // The input names another work and a chapter id that was never created, yet the call succeeds.
  // An update doesn't move a shot, and the loop over kept members checks that both ids stay as
  // they were.
  ok("update_storyboard_shot",
     {{"id", id}, {"input", {{"project_id", other_work}, {"chapter_id", 999}, {"dialogue", "新对白"}}}});
  const ojson after = shot(id);
  // These fields are overwritten on each update: a key missing from the input is stored as empty
  // text. A caller that wants to keep them has to send them again.
  for (const char* emptied :
       {"scene", "shot_type", "action", "narration", "image_prompt", "negative_prompt", "notes"}) {
    EXPECT_EQ(after[emptied], "") << emptied;
  }
  EXPECT_EQ(after["characters"], ojson::array());
  // The column is checked as well because the reader turns malformed text into an empty array too,
  // so the record alone would not prove that "[]" was stored.
  EXPECT_EQ(text(fmt::format("SELECT characters FROM storyboard_shot WHERE id = {}", id)), "[]");
  EXPECT_EQ(after["dialogue"], "新对白");
  // For these fields a missing key means "leave alone". The list also holds the picture state
  // (image_path, status, seed), which the update must not reset.
  for (const char* kept :
       {"project_id", "chapter_id", "order_index", "shot_no", "emotion", "camera", "angle", "composition", "lens",
        "lighting", "speaker", "visual_kind", "video_prompt", "source", "point_id", "image_path", "status", "seed"}) {
    EXPECT_EQ(after[kept], before[kept]) << kept;
  }

  // A present value replaces, the empty text included; point_id can change but not be cleared.
  ok("update_storyboard_shot", {{"id", id},
                                {"input",
                                 {{"project_id", work_},
                                  {"chapter_id", chapter_},
                                  {"emotion", ""},
                                  {"shot_no", 9},
                                  {"point_id", 78},
                                  {"lens", nullptr},
                                  {"source", "user"}}}});
  // Sending lens as null works like leaving it out, so "35mm" survives, while the empty text sent
  // for emotion does replace "紧张". point_id moves from 77 to 78.
  const ojson changed = shot(id);
  EXPECT_EQ(changed["emotion"], "");
  EXPECT_EQ(changed["shot_no"], 9);
  EXPECT_EQ(changed["point_id"], 78);
  EXPECT_EQ(changed["lens"], "35mm");
  EXPECT_EQ(changed["source"], "user");
}

TEST_F(ShotStore, TheSourceOfALegacyShotNeverChanges) {
  std::int64_t id = new_shot({{"scene", "旧"}});
  // Written straight to the table, since the create command refuses "legacy" as a source.
  exec(fmt::format("UPDATE storyboard_shot SET source = 'legacy' WHERE id = {}", id));
  struct Case {
    ojson source;       // null: key left out
    std::string error;  // empty: accepted
  };
  // As with source_refusal, the argument is the trimmed value: the case " ai " expects a message
  // that quotes "ai".
  const auto legacy_refusal = [](std::string_view wanted) {
    return fmt::format(
        "参数无效: 这是升级前的镜头，来源标记为 legacy（只读，分不清是 AI 还是手写），不能改成「{}」；修改文字时不要传 "
        "source",
        wanted);
  };
  // An unknown name such as "bogus" gets the ordinary refusal, so the value is validated before
  // the legacy rule applies. Valid names get the legacy refusal, "user" and "ai" alike. A missing
  // or blank source counts as not given, which leaves the text of a legacy shot editable.
  const std::vector<Case> cases = {
      {"user", legacy_refusal("user")},
      {" ai ", legacy_refusal("ai")},
      {"import", legacy_refusal("import")},
      {"bogus", source_refusal("bogus")},
      {nullptr, ""},
      {"", ""},
      {"  ", ""},
  };
  for (const Case& c : cases) {
    ojson input = {{"project_id", work_}, {"chapter_id", chapter_}, {"scene", "改过的场景"}};
    if (!c.source.is_null()) input["source"] = c.source;
    CommandReply reply = call("update_storyboard_shot", {{"id", id}, {"input", input}});
    if (c.error.empty()) {
      EXPECT_TRUE(reply.is_ok()) << c.source.dump() << reply.value.dump();
      EXPECT_EQ(shot(id)["scene"], "改过的场景");
    } else {
      expect_error(reply, "INVALID_INPUT", c.error);
    }
    // Checked after refusals and accepted updates alike. In particular, a blank source must not
    // turn "legacy" into the default "user" as it does on create.
    EXPECT_EQ(shot(id)["source"], "legacy") << c.source.dump();
  }
}

TEST_F(ShotStore, UpdateAndDeleteOfAMissingShotAreNotFound) {
  std::int64_t id = new_shot();
  // The delete only marks the row, so it is still in the table. Commands must nevertheless answer
  // as if the shot did not exist, for a second delete as well as for an update.
  ok("delete_storyboard_shot", {{"id", id}});
  const std::string missing = fmt::format("未找到: 分镜 '{}' 不存在", id);
  expect_error(call("delete_storyboard_shot", {{"id", id}}), "NOT_FOUND", missing);
  expect_error(
      call("update_storyboard_shot", {{"id", id}, {"input", {{"project_id", work_}, {"chapter_id", chapter_}}}}),
      "NOT_FOUND", missing);
  // An id that was never used gets the same error as a deleted one, even when the input carries a
  // valid source.
  expect_error(call("update_storyboard_shot",
                    {{"id", 4242}, {"input", {{"project_id", work_}, {"chapter_id", chapter_}, {"source", "user"}}}}),
               "NOT_FOUND", "未找到: 分镜 '4242' 不存在");
  // The refused update must not have brought the deleted shot back into the list.
  EXPECT_TRUE(ok("list_storyboard_shots", {{"chapterId", chapter_}}).empty());
}

TEST_F(ShotStore, ReorderMovesOnlyTheLiveShotsOfTheChapter) {
  // The four shots get positions 0, 1, 2 and 3 in the order they are created. The variable names
  // are not their positions.
  std::int64_t three = new_shot();
  std::int64_t five = new_shot();
  std::int64_t eight = new_shot();
  std::int64_t gone = new_shot();
  ok("delete_storyboard_shot", {{"id", gone}});
  std::int64_t elsewhere = new_shot({{"chapter_id", new_chapter(work_, "第二章")}, {"order_index", 4}});

  // Each listed live shot takes its index in the list as its position: five gets 0 and three gets
  // 1. The shot of another chapter, the deleted one and the unknown id are skipped without failing
  // the call.
  EXPECT_TRUE(ok("reorder_storyboard_shots", {{"chapterId", chapter_}, {"ids", {five, three, elsewhere, gone, 12345}}})
                  .is_null());
  EXPECT_EQ(shot(five)["order_index"], 0);
  EXPECT_EQ(shot(three)["order_index"], 1);
  EXPECT_EQ(shot(eight)["order_index"], 2);  // not listed: kept
  EXPECT_EQ(shot(elsewhere)["order_index"], 4);
  // The deleted row keeps the position 3 it had when it was created.
  EXPECT_EQ(count(fmt::format("SELECT order_index FROM storyboard_shot WHERE id = {}", gone)), 3);
  EXPECT_EQ(shot(five)["shot_no"], 2);  // numbers never change
  EXPECT_EQ(listed_ids(chapter_), (std::vector<std::int64_t>{five, three, eight}));

  // Ties are kept in id order.
  ok("reorder_storyboard_shots", {{"chapterId", chapter_}, {"ids", {eight}}});
  // Listing eight alone gives it position 0, which five already holds, while three stays at 1.
  // Since five was created before eight, its smaller id puts it first.
  EXPECT_EQ(listed_ids(chapter_), (std::vector<std::int64_t>{five, eight, three}));
}

TEST_F(ShotStore, ClearSoftDeletesTheLiveShotsAndLeavesTheirPictures) {
  std::int64_t a = new_shot();
  new_shot();
  add_candidate(a, "storyboard_images/1/1/a.png");
  // The answer is the number of shots this call deleted. A repeated call finds none live and
  // returns 0, and an unknown chapter also gives 0 instead of an error.
  EXPECT_EQ(ok("clear_chapter_storyboard", {{"chapterId", chapter_}}), 2);
  EXPECT_EQ(ok("clear_chapter_storyboard", {{"chapterId", chapter_}}), 0);
  EXPECT_EQ(ok("clear_chapter_storyboard", {{"chapterId", 98765}}), 0);
  EXPECT_TRUE(ok("list_storyboard_shots", {{"chapterId", chapter_}}).empty());
  // The rows stay in the table with deleted_at set.
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot WHERE deleted_at IS NOT NULL"), 2);
  // The candidate of a cleared shot keeps its own live row, so code that reads shot_image has to
  // consider the state of the shot as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shot_image WHERE deleted_at IS NULL"), 1);
}

TEST_F(ShotStore, TheRecordWritesItsConditionalMembersInPlace) {
  // The full member order of a record, with point_id last. The test filters this list to get its
  // expectation, so a new member must be inserted at the place where the record writes it.
  const std::vector<std::string> all_keys = {
      "id",          "project_id",   "chapter_id", "shot_no",    "order_index", "scene",        "shot_type",
      "visual_kind", "characters",   "action",     "dialogue",   "narration",   "emotion",      "camera",
      "angle",       "composition",  "lens",       "lighting",   "speaker",     "image_prompt", "negative_prompt",
      "notes",       "video_prompt", "source",     "image_path", "status",      "seed",         "created_at",
      "updated_at",  "point_id"};
  struct Case {
    std::string source;  // "legacy" is written directly
    bool extras;         // visual_kind, video_prompt and point_id given
    std::size_t members;
  };
  // All 30 members appear only with the extras and a source other than "ai". Without the extras
  // three drop out, giving 27, and "ai" hides the source too, giving 26. With extras, "ai" gives
  // 29.
  const std::vector<Case> cases = {
      {"ai", false, 26},     {"user", false, 27}, {"import", false, 27},
      {"legacy", false, 27}, {"ai", true, 29},    {"import", true, 30},
  };
  for (const Case& c : cases) {
    // A legacy shot is first created as "ai" and then rewritten by SQL, because create doesn't
    // accept that source.
    ojson input = {{"source", c.source == "legacy" ? "ai" : c.source}};
    if (c.extras) {
      input["visual_kind"] = "实拍";
      input["video_prompt"] = "慢推";
      input["point_id"] = 3;
    }
    std::int64_t id = new_shot(input);
    if (c.source == "legacy") exec(fmt::format("UPDATE storyboard_shot SET source = 'legacy' WHERE id = {}", id));
    std::vector<std::string> expected;
    for (const std::string& key : all_keys) {
      const bool optional_extra = key == "visual_kind" || key == "video_prompt" || key == "point_id";
      if (optional_extra && !c.extras) continue;
      // Only "ai" is left unwritten. A reader of the record has to take a missing source as "ai".
      if (key == "source" && c.source == "ai") continue;
      expected.push_back(key);
    }
    const ojson record = shot(id);
    std::vector<std::string> keys;
    for (const auto& item : record.items()) keys.push_back(item.key());
    // Comparing vectors checks the order as well as the set of names, so a member written in the
    // wrong place fails here.
    EXPECT_EQ(keys, expected) << c.source << " extras=" << c.extras;
    EXPECT_EQ(keys.size(), c.members) << c.source;
  }
  // A new shot has no picture, yet image_path and seed are present as null. They are not dropped
  // like the optional members above.
  ojson fresh = shot(new_shot());
  EXPECT_TRUE(fresh["image_path"].is_null());
  EXPECT_TRUE(fresh["seed"].is_null());
  EXPECT_EQ(fresh["status"], "pending");
}

TEST_F(ShotStore, CharactersAreStoredAsCompactJsonAndReadLeniently) {
  std::int64_t id = new_shot({{"characters", {"林晓", "陈 默", "A\"B"}}});
  EXPECT_EQ(text(fmt::format("SELECT characters FROM storyboard_shot WHERE id = {}", id)),
            "[\"林晓\",\"陈 默\",\"A\\\"B\"]");
  // Anything but a clean array of strings reads as an empty list: text that isn't JSON, numbers as
  // elements, an object, or a valid array with text after it. In the last case "x" is not rescued.
  for (const char* stored : {"not json", "[1,2]", "{\"a\":1}", "[\"x\"] trailing"}) {
    exec(fmt::format("UPDATE storyboard_shot SET characters = '{}' WHERE id = {}", stored, id));
    EXPECT_EQ(shot(id)["characters"], ojson::array()) << stored;
  }
}

TEST_F(ShotStore, ProjectHasImagesCountsOnlyAiPicturesAndPortraits) {
  using Arrange = std::function<void(std::int64_t work, std::int64_t shot)>;
  struct Case {
    std::string name;
    // Receives the work and shot made for its own case and adds the state under test to them.
    Arrange arrange;
    bool expected;
  };
  // The portrait path is set by SQL after the create command. The id is returned for the case that
  // deletes the character again.
  const auto character = [this](std::int64_t work, std::string_view ref) {
    std::int64_t id = ok("create_character", {{"input", {{"project_id", work}, {"name", "林晓"}}}}).get<std::int64_t>();
    exec(fmt::format("UPDATE character SET ref_image_path = '{}' WHERE id = {}", ref, id));
    return id;
  };
  const std::vector<Case> cases = {
      {"nothing", [](std::int64_t, std::int64_t) {}, false},
      {"imported current picture",
       [this](std::int64_t, std::int64_t s) {
         // The candidate and the current picture share one path, so the picture can be traced to
         // an import. A picture that has no candidate row at all counts as AI-made, as the
         // "picture from before candidates" case shows.
         add_candidate(s, "storyboard_images/a.png", "import");
         set_picture(s, "storyboard_images/a.png", "done");
       },
       false},
      {"user candidate only",
       [this](std::int64_t, std::int64_t s) { add_candidate(s, "storyboard_images/u.png", "user"); }, false},
      {"portrait", [&](std::int64_t w, std::int64_t) { character(w, "character_refs/1.png"); }, true},
      {"blank portrait path", [&](std::int64_t w, std::int64_t) { character(w, "  "); }, false},
      {"portrait of a binned character",
       [&](std::int64_t w, std::int64_t) {
         ok("delete_character", {{"id", character(w, "character_refs/1.png")}});
       },
       false},
      {"ai candidate", [this](std::int64_t, std::int64_t s) { add_candidate(s, "storyboard_images/b.png", "ai"); },
       true},
      {"picture from before candidates",
       [this](std::int64_t, std::int64_t s) { set_picture(s, "storyboard_images/c.png", "done"); }, true},
      {"blank picture path", [this](std::int64_t, std::int64_t s) { set_picture(s, " ", "done"); }, false},
      {"ai candidate of a deleted shot",
       [this](std::int64_t, std::int64_t s) {
         // The candidate is added while the shot is live, so the delete alone has to turn the
         // answer to false.
         add_candidate(s, "storyboard_images/d.png", "ai");
         ok("delete_storyboard_shot", {{"id", s}});
       },
       false},
      {"deleted ai candidate",
       [this](std::int64_t, std::int64_t s) {
         std::int64_t c = add_candidate(s, "storyboard_images/e.png", "ai");
         // The text 'x' is no time, but it is enough: a candidate counts as deleted once the
         // column is set.
         exec(fmt::format("UPDATE shot_image SET deleted_at = 'x' WHERE id = {}", c));
       },
       false},
  };
  for (const Case& c : cases) {
    // Each case gets its own work, chapter and shot, so pictures from earlier cases can't affect
    // its answer.
    std::int64_t work = new_work(c.name);
    std::int64_t chapter = new_chapter(work, "章");
    std::int64_t s = new_shot({{"project_id", work}, {"chapter_id", chapter}});
    c.arrange(work, s);
    EXPECT_EQ(ok("project_has_images", {{"projectId", work}}), c.expected) << c.name;
  }
}

TEST_F(ShotStore, ShotArgumentsAreDecodedStrictly) {
  struct Case {
    std::string command;
    ojson args;
    // The argument the message must name. It is the top-level one even if the fault is deeper: a
    // missing project_id inside the input is reported as "input".
    std::string key;
  };
  // Nothing is converted to fit: 1.5 is no shot number, a single text is no character list, and
  // one "2" among the ids spoils the whole list. In the last case the braces build one object
  // where a list of shots is expected.
  const std::vector<Case> cases = {
      {"create_storyboard_shot", {{"input", {{"chapter_id", 1}}}}, "input"},
      {"create_storyboard_shot", {{"input", {{"project_id", 1}, {"chapter_id", 1}, {"scene", 3}}}}, "input"},
      {"create_storyboard_shot", {{"input", {{"project_id", 1}, {"chapter_id", 1}, {"characters", "林晓"}}}}, "input"},
      {"create_storyboard_shot", {{"input", {{"project_id", 1}, {"chapter_id", 1}, {"shot_no", 1.5}}}}, "input"},
      {"update_storyboard_shot", {{"input", {{"project_id", 1}, {"chapter_id", 1}}}}, "id"},
      {"reorder_storyboard_shots", {{"chapterId", 1}, {"ids", {1, "2"}}}, "ids"},
      {"save_storyboard_from_draft",
       {{"projectId", 1}, {"chapterId", 1}, {"shots", {{"scene", "x"}}}, {"replace", true}},
       "shots"},
  };
  for (const Case& c : cases) {
    CommandReply reply = call(c.command, c.args);
    // Fatal on purpose of the next check, which reads the reply as text and needs the
    // argument-error kind for that.
    ASSERT_EQ(reply.kind, CommandReplyKind::argument_error) << c.args.dump() << reply.value.dump();
    EXPECT_TRUE(
        reply.value.get<std::string>().starts_with(fmt::format("invalid args `{}` for command `{}`", c.key, c.command)))
        << reply.value.dump();
  }
  // Unknown members and nulls are "not given".
  std::int64_t id = new_shot({{"scene", nullptr}, {"unknown", {1, 2}}, {"point_id", nullptr}});
  // A null scene ends up as empty text, and a null point_id leaves the member out of the record.
  EXPECT_EQ(shot(id)["scene"], "");
  EXPECT_FALSE(shot(id).contains("point_id"));
}

TEST_F(ShotStore, StyleSampleIsStoredAsGivenOnLiveWorksOnly) {
  // The blanks and the trailing line break must come back untouched. The second round then shows
  // that an empty sample is accepted and replaces the first.
  for (const char* sample : {"  文风样本\n", ""}) {
    EXPECT_TRUE(ok("set_project_style_sample", {{"projectId", work_}, {"styleSample", sample}}).is_null());
    EXPECT_EQ(ok("get_project", {{"id", work_}})["style_sample"], sample);
  }
  // After the delete the work is reported as not existing, the same as for an id that was never
  // used.
  ok("delete_project", {{"id", work_}});
  expect_error(call("set_project_style_sample", {{"projectId", work_}, {"styleSample", "x"}}), "NOT_FOUND",
               fmt::format("未找到: 作品 '{}' 不存在", work_));
}

TEST_F(ShotStore, OneShotReaderAnswersEachChapterAsItsOwnLoad) {
  const std::int64_t second = new_chapter(work_, "第二章");
  const std::int64_t empty = new_chapter(work_, "第三章");
  // Positions 2 and 0 are created in that order, so a load sorted by position differs from one
  // sorted by id. The shot at position 1 is deleted and must not show up between them.
  new_shot({{"order_index", 2}});
  new_shot({{"order_index", 0}});
  const std::int64_t gone = new_shot({{"order_index", 1}});
  ok("delete_storyboard_shot", {{"id", gone}});
  new_shot({{"chapter_id", second}});
  new_shot({{"chapter_id", second}});

  // Keeps the order of the shots, so the comparison below covers sorting as well as content.
  auto ids = [](const std::vector<StoryboardShot>& shots) {
    std::vector<std::int64_t> out;
    for (const auto& shot : shots) out.push_back(shot.id);
    return out;
  };
  // Chapters in any order, again, and with no shots or no row at all.
  const std::vector<std::int64_t> walk = {chapter_, second, empty, chapter_, 987654, second};
  // One prepared reader serves the whole walk under a single lock. Repeating chapter_ and second
  // after other chapters would reveal rows or a chapter id left over from an earlier load.
  auto read = app.state().db.with_lock([&](database::Connection& c) -> Result<std::vector<std::vector<std::int64_t>>> {
    QN_TRY(ChapterShotsReader reader, ChapterShotsReader::prepare(c));
    std::vector<std::vector<std::int64_t>> out;
    for (std::int64_t chapter : walk) {
      QN_TRY(auto shots, reader.load(chapter));
      out.push_back(ids(shots));
    }
    return out;
  });
  ASSERT_TRUE(read) << read.error().text;
  ASSERT_EQ(read->size(), walk.size());
  for (std::size_t at = 0; at < walk.size(); ++at) {
    // The reference answer comes from a separate load per chapter, taken after the reader's lock
    // has ended.
    auto alone = app.state().db.with_lock(load_chapter_shots, walk[at]);
    ASSERT_TRUE(alone);
    EXPECT_EQ((*read)[at], ids(*alone)) << walk[at];
  }
  // Fixed sizes are needed as well, because two loaders that both returned nothing would still
  // agree with each other.
  EXPECT_EQ((*read)[0].size(), 2u);
  EXPECT_EQ((*read)[1].size(), 2u);
  EXPECT_TRUE((*read)[2].empty());
}

}  // namespace
}  // namespace quarnelle::testing
