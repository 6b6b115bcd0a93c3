// Saving drafted storyboards: replace and source rules, the fields a source
// keeps, selling-point filtering, the visual-kind mark, appended positions, the
// lenient integers of drafts, and a failure half-way leaving the old shots.

#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "services/storyboard/storyboard_inputs.h"
#include "shared/json_text_writer.h"
#include "shared/record_fields.h"
#include "storyboard_fixture.h"

namespace quarnelle::testing {
namespace {

// These cases send drafted shots to save_storyboard_from_draft and look at the chapter it returns
// and at the rows in the table. The source, whether given or defaulted, decides if an empty
// replacement may clear the chapter and if notes and video prompts are kept. Counting rows with
// the soft-deleted ones included tells a save that wrote nothing from one that wrote and then hid
// its rows. The tests at the end need no fixture: they cover the lenient integer reader and the
// JSON form of a draft.
class DraftSave : public StoryboardTest {
 protected:
  CommandReply save(const ojson& shots, bool replace, ojson source = nullptr, std::int64_t chapter = 0) const {
    // Chapter 0 stands for the fixture's own chapter.
    ojson args = {
        {"projectId", work_}, {"chapterId", chapter ? chapter : chapter_}, {"shots", shots}, {"replace", replace}};
    // A null source is left out of the arguments altogether, which is how the cases reach the
    // default source.
    if (!source.is_null()) args["source"] = source;
    return call("save_storyboard_from_draft", args);
  }
  // The reply lists the whole chapter after the save, so its size also counts shots that were
  // there before.
  ojson saved(const ojson& shots, bool replace, ojson source = nullptr) const {
    CommandReply reply = save(shots, replace, std::move(source));
    EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
    return reply.value;
  }
};

TEST_F(DraftSave, ReplacingWithNothingClearsOnlyForAiDrafts) {
  struct Case {
    ojson source;  // null: left out
    bool cleared;
  };
  // A missing or blank source counts as ai, and spaces around the word are ignored. Only that
  // source may empty a chapter; import and user are refused, because an empty list from them would
  // wipe the existing shots.
  const std::vector<Case> cases = {
      {nullptr, true}, {"ai", true}, {"  ", true}, {" ai ", true}, {"import", false}, {"user", false},
  };
  for (const Case& c : cases) {
    // Hides what earlier rounds left behind, so each round starts with exactly one live shot.
    exec("UPDATE storyboard_shot SET deleted_at = 'x'");
    std::int64_t kept = new_shot({{"scene", "原有"}});
    CommandReply reply = save(ojson::array(), true, c.source);
    if (c.cleared) {
      ASSERT_TRUE(reply.is_ok()) << c.source.dump();
      EXPECT_EQ(reply.value, ojson::array()) << c.source.dump();
      EXPECT_TRUE(shot(kept).is_null()) << c.source.dump();
    } else {
      expect_error(reply, "INVALID_INPUT", "参数无效: 没有可导入的分镜，已取消（替换本章不会清空现有分镜）");
      EXPECT_EQ(shot(kept)["scene"], "原有") << c.source.dump();
    }
  }
  // Without replace an empty list changes nothing, whatever the source.
  std::int64_t kept = new_shot();
  EXPECT_EQ(saved(ojson::array(), false, "import").size(), 2u);  // the earlier kept shot is still live
  EXPECT_FALSE(shot(kept).is_null());
}

TEST_F(DraftSave, SourceAndChapterAreCheckedBeforeAnythingIsWritten) {
  std::int64_t kept = new_shot();
  // A second work with a chapter of its own gives a chapter id that exists but does not belong to
  // the project in the call.
  std::int64_t other_work = new_work("别的书");
  std::int64_t foreign = new_chapter(other_work, "外章");
  struct Case {
    ojson source;
    std::int64_t chapter;
    std::string code, message;
  };
  // The source is compared with case, so AI in capitals is as invalid as an unknown word.
  const std::vector<Case> cases = {
      {"legacy", chapter_, "INVALID_INPUT", "参数无效: 分镜来源「legacy」无效，只能是 ai / user / import"},
      {"AI", chapter_, "INVALID_INPUT", "参数无效: 分镜来源「AI」无效，只能是 ai / user / import"},
      {"import", 4321, "NOT_FOUND", "未找到: 章节 '4321' 不存在"},
      {"import", foreign, "INVALID_INPUT",
       fmt::format("参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId", foreign, work_,
                   other_work)},
  };
  for (const Case& c : cases) {
    // The list holds a valid shot and replace is on, so a check made too late would show as a lost
    // or an added row.
    expect_error(save(ojson::array({{{"scene", "新"}}}), true, c.source, c.chapter), c.code, c.message);
  }
  // The count includes soft-deleted rows, so 1 means that nothing was inserted, not even for a
  // moment that was later hidden.
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot"), 1);
  EXPECT_FALSE(shot(kept).is_null());
}

TEST_F(DraftSave, AiDraftsLoseNotesAndVideoPromptsOthersKeepThem) {
  const ojson draft = {{"scene", " 街角 "},
                       {"characters", {" 林晓 "}},
                       {"notes", "手写备注"},
                       {"video_prompt", "慢慢推近"},
                       {"dialogue", "走吧\n"}};
  struct Case {
    ojson source;
    std::string stored_source, notes, video_prompt;
  };
  // The stored source is the trimmed one, and a missing source is stored as ai.
  const std::vector<Case> cases = {
      {nullptr, "ai", "", ""},
      {"ai", "ai", "", ""},
      {" import ", "import", "手写备注", "慢慢推近"},
      {"user", "user", "手写备注", "慢慢推近"},
  };
  for (const Case& c : cases) {
    // Each round replaces the shot of the round before, which is why the list always has one
    // entry.
    ojson shots = saved(ojson::array({draft}), true, c.source);
    ASSERT_EQ(shots.size(), 1u);
    const std::int64_t id = shots[0]["id"].get<std::int64_t>();
    // These three values are read from the table itself, so they show what was stored and not only
    // what was answered.
    EXPECT_EQ(text(fmt::format("SELECT source FROM storyboard_shot WHERE id = {}", id)), c.stored_source);
    EXPECT_EQ(text(fmt::format("SELECT notes FROM storyboard_shot WHERE id = {}", id)), c.notes);
    EXPECT_EQ(text(fmt::format("SELECT video_prompt FROM storyboard_shot WHERE id = {}", id)), c.video_prompt);
    // The other texts go in untouched.
    EXPECT_EQ(shots[0]["scene"], " 街角 ");
    EXPECT_EQ(shots[0]["characters"], ojson::array({" 林晓 "}));
    EXPECT_EQ(shots[0]["dialogue"], "走吧\n");
  }
}

// Every member of a draft, filled from its field table, arrives in the saved
// shot, so a member added to the draft and the shot is saved without another
// edit (the point's rules are a case of their own below).
TEST_F(DraftSave, EveryDraftFieldArrivesInTheSavedShot) {
  ojson draft = ojson::object();
  // Walks the draft's own field table, so the sample draft grows together with the type.
  for_each_field<ShotDraft>([&](const auto& field) {
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    const std::string key(field.key);
    // The sample is chosen by the member's type. A text gets its key plus a suffix, so two fields
    // swapped on the way to the table would be noticed.
    if constexpr (std::is_same_v<Member, std::string>) {
      draft[key] = key + "-值";
    } else if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
      draft[key] = ojson::array({key + "-值"});
    } else {
      // A member of any other type fails here until it is given a sample value; only the two point
      // members are let through.
      EXPECT_TRUE(key == "point_id" || key == "point_index") << key << " has no sample value";
    }
  });
  // The source is user because an ai draft would lose its notes and video prompt, and the
  // comparison below would fail.
  const ojson shots = saved(ojson::array({draft}), true, "user");
  ASSERT_EQ(shots.size(), 1u);
  // A member missing from the saved shot reads as null and so differs from its sample.
  for (const auto& [key, value] : draft.items()) EXPECT_EQ(shots[0].value(key, ojson()), value) << key;
}

TEST_F(DraftSave, SellingPointsAreKeptOnlyForTheBoundProduct) {
  const std::int64_t point = bind_product_with_point(work_);
  const std::int64_t other_work = new_work("无商品");
  const std::int64_t other_point = bind_product_with_point(other_work);
  // The other work loses its product, but its point still exists. The point is thus real, yet
  // belongs to no product bound to either work.
  exec(fmt::format("UPDATE project SET product_id = NULL WHERE id = {}", other_work));
  exec("INSERT INTO product_point (product_id, text, deleted_at) VALUES (1, '已删', 'x')");
  // The row inserted just above has the highest id.
  const std::int64_t deleted_point = count("SELECT MAX(id) FROM product_point");
  struct Case {
    ojson point_id;
    std::optional<std::int64_t> stored;
  };
  // An integer is accepted, and so is its text with spaces around it or a plus sign in front. A
  // floating-point number is dropped even when it is whole, and so are points of another product
  // and soft-deleted points.
  const std::vector<Case> cases = {
      {point, point},
      {fmt::format(" {} ", point), point},
      {fmt::format("+{}", point), point},
      {other_point, {}},
      {deleted_point, {}},
      {static_cast<double>(point) + 0.5, {}},
      {static_cast<double>(point), {}},
      {nullptr, {}},
      {true, {}},
      {"十二", {}},
      {ojson::array({point}), {}},
  };
  for (const Case& c : cases) {
    // The unreadable point_index is there to show that it does not make the save fail.
    ojson shots =
        saved(ojson::array({{{"scene", "卖点镜"}, {"point_id", c.point_id}, {"point_index", "x"}}}), true, "import");
    ASSERT_EQ(shots.size(), 1u) << c.point_id.dump();
    if (c.stored) {
      EXPECT_EQ(shots[0]["point_id"], *c.stored) << c.point_id.dump();
    } else {
      // Only the point is dropped; the shot itself is saved, as the size check above shows.
      EXPECT_FALSE(shots[0].contains("point_id")) << c.point_id.dump();
    }
  }
  // A work without a bound product drops every point.
  const std::int64_t chapter = new_chapter(other_work, "章");
  ojson shots = ok("save_storyboard_from_draft", {{"projectId", other_work},
                                                  {"chapterId", chapter},
                                                  {"shots", {{{"point_id", other_point}}}},
                                                  {"replace", false}});
  EXPECT_FALSE(shots[0].contains("point_id"));
}

TEST_F(DraftSave, AMarkedImagePromptWithoutVisualKindGivesTheKind) {
  struct Case {
    std::string visual_kind, image_prompt;
    std::string stored_kind, stored_prompt;
  };
  // The mark counts only at the very start of the trimmed prompt, when it is closed, holds more
  // than spaces and no kind was given. In the second case the outer spaces go first, then those
  // inside the brackets, then the wide space after them, which leaves 实拍 and 门店外景. Just one mark
  // is taken, so 【补充】 stays in the prompt. With a kind already given, the mark stays as well.
  const std::vector<Case> cases = {
      {"", "【实拍】 街头人流", "实拍", "街头人流"},
      {"", "  【 实拍 】\u3000门店外景 ", "实拍", "门店外景"},
      {"", "【实拍】", "实拍", ""},
      {"", "【】 空标记", "", "【】 空标记"},
      {"", "【  】 空白标记", "", "【  】 空白标记"},
      {"", "没有标记的提示词 ", "", "没有标记的提示词"},
      {"", "【没有收尾 街景", "", "【没有收尾 街景"},
      {"", "前缀【实拍】街景", "", "前缀【实拍】街景"},
      {" 动画 ", "【实拍】 街景", "动画", "【实拍】 街景"},
      {"", "【实拍】【补充】街景", "实拍", "【补充】街景"},
  };
  for (const Case& c : cases) {
    ojson shots =
        saved(ojson::array({{{"visual_kind", c.visual_kind}, {"image_prompt", c.image_prompt}}}), true, "import");
    ASSERT_EQ(shots.size(), 1u);
    // A missing visual_kind is read as empty, so the check holds whether or not the reply carries
    // the member.
    EXPECT_EQ(shots[0].value("visual_kind", ""), c.stored_kind) << c.image_prompt;
    EXPECT_EQ(shots[0]["image_prompt"], c.stored_prompt) << c.image_prompt;
  }
}

TEST_F(DraftSave, DraftsAreAppendedAfterTheRemainingShotsInOrder) {
  // Starting at 4 instead of 0 shows that new positions follow the highest one in use and not the
  // number of shots.
  std::int64_t first = new_shot({{"order_index", 4}});
  ojson appended = saved(ojson::array({{{"scene", "甲"}}, {{"scene", "乙"}}}), false, "import");
  ASSERT_EQ(appended.size(), 3u);  // the whole chapter, not only the new shots
  EXPECT_EQ(appended[0]["id"], first);
  EXPECT_EQ(appended[1]["scene"], "甲");
  // The next free position is 4 + 1 = 5, and shot_no is the position plus one, here 6.
  EXPECT_EQ(appended[1]["order_index"], 5);
  EXPECT_EQ(appended[1]["shot_no"], 6);
  EXPECT_EQ(appended[2]["scene"], "乙");
  EXPECT_EQ(appended[2]["order_index"], 6);

  ojson replaced = saved(ojson::array({{{"scene", "丙"}}, {{"scene", "丁"}}}), true);
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[0]["scene"], "丙");
  // After a replacement the numbering starts again at 0.
  EXPECT_EQ(replaced[0]["order_index"], 0);
  EXPECT_EQ(replaced[0]["shot_no"], 1);
  EXPECT_EQ(replaced[1]["order_index"], 1);
  // The first shot and the two appended ones were soft-deleted by the replacement, so their rows
  // are still in the table.
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot WHERE deleted_at IS NOT NULL"), 3);
}

TEST_F(DraftSave, AFailureHalfWayLeavesTheOldShotsInPlace) {
  std::int64_t a = new_shot({{"scene", "旧一"}});
  std::int64_t b = new_shot({{"scene", "旧二"}});
  // The trigger refuses only the third draft, so the save fails after the first two have been
  // accepted.
  exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON storyboard_shot WHEN NEW.scene = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'boom refused'); END;");
  CommandReply reply = save(ojson::array({{{"scene", "新一"}}, {{"scene", "新二"}}, {{"scene", "boom"}}}), true);
  expect_error(reply, "DATABASE_ERROR", "数据库错误: boom refused");
  // Both old shots are live again, in their old order.
  EXPECT_EQ(listed_ids(chapter_), (std::vector<std::int64_t>{a, b}));
  // Soft-deleted rows are counted too, so the two drafts inserted before the failure were rolled
  // back and not merely hidden.
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot"), 2);
  // The connection is usable afterwards: no transaction was left open.
  exec("DROP TRIGGER refuse_boom");
  EXPECT_EQ(saved(ojson::array({{{"scene", "新"}}}), true).size(), 1u);
}

TEST_F(DraftSave, DraftMembersAreTypedButIntegersAreLenient) {
  struct Case {
    ojson draft;
    bool accepted;
  };
  // Texts and lists must have the right type, and null is no substitute for them. Unknown members
  // are ignored, and an unreadable point_id or point_index counts as absent.
  const std::vector<Case> cases = {
      {{{"scene", nullptr}}, false},
      {{{"scene", 3}}, false},
      {{{"characters", "林晓"}}, false},
      {{{"characters", {"林晓", 1}}}, false},
      {{{"characters", nullptr}}, false},
      {"not an object", false},
      {ojson::object(), true},
      {{{"unknown", {1, 2}}, {"point_index", {{"a", 1}}}}, true},
      {{{"point_id", "oops"}, {"point_index", 3.5}}, true},
  };
  for (const Case& c : cases) {
    CommandReply reply = save(ojson::array({c.draft}), false, "import");
    if (c.accepted) {
      EXPECT_TRUE(reply.is_ok()) << c.draft.dump() << reply.value.dump();
    } else {
      // A draft of the wrong shape is refused while the arguments are read. The reply is then a
      // plain text and not an object with a code and a message.
      ASSERT_EQ(reply.kind, CommandReplyKind::argument_error) << c.draft.dump();
      EXPECT_TRUE(
          reply.value.get<std::string>().starts_with("invalid args `shots` for command `save_storyboard_from_draft`"))
          << reply.value.dump();
    }
  }
}

TEST(LenientInteger, IntegersAndNumericTextsOnly) {
  struct Case {
    ojson value;
    std::optional<std::int64_t> expected;
  };
  // The largest 64-bit value is accepted as a number and as a text, and one more is refused in
  // both forms. One leading plus is allowed, so +5 gives 5 while +-1 gives nothing. A whole
  // floating-point number such as 12.0 is refused as well.
  const std::vector<Case> cases = {
      {12, 12},
      {-7, -7},
      {"12", 12},
      {" -3\u3000", -3},
      {"+5", 5},
      {"9223372036854775807", INT64_MAX},
      {ojson(9223372036854775807LL), INT64_MAX},
      {ojson(9223372036854775808ULL), {}},
      {"9223372036854775808", {}},
      {12.5, {}},
      {12.0, {}},
      {"12.5", {}},
      {"1e3", {}},
      {"", {}},
      {"+", {}},
      {"+-1", {}},
      {"0x10", {}},
      {nullptr, {}},
      {true, {}},
      {ojson::array({1}), {}},
      {ojson::object(), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lenient_i64_from_value(c.value), c.expected) << c.value.dump();
  }
}

TEST(ShotDraftJson, OptionalMembersFollowTheFixedOnes) {
  ShotDraft draft;
  draft.scene = "街";
  const auto keys_of = [](const ShotDraft& d) {
    // The ordered type keeps members in the order they were written. The default json type sorts
    // its keys, which would hide a wrong order.
    const nlohmann::ordered_json json = d;
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    return keys;
  };
  std::vector<std::string> keys = keys_of(draft);
  const std::vector<std::string> fixed = {
      "scene",  "shot_type", "visual_kind", "characters", "action",   "dialogue", "narration",    "emotion",
      "camera", "angle",     "composition", "lens",       "lighting", "speaker",  "image_prompt", "negative_prompt"};
  // The fixed members are written even when they are empty, while the four optional ones are left
  // out.
  EXPECT_EQ(keys, fixed);
  draft.notes = "注";
  draft.video_prompt = "推";
  draft.point_id = 4;
  // Zero is a real index and must be written, so presence may not be judged by the value being
  // non-zero.
  draft.point_index = 0;
  keys = keys_of(draft);
  std::vector<std::string> all = fixed;
  all.insert(all.end(), {"notes", "video_prompt", "point_id", "point_index"});
  EXPECT_EQ(keys, all);
}

// Calls that take their answer as text get the very text the value form is
// written as, whichever optional members a draft carries.
TEST(ShotDraftJson, TheTextFormIsTheValueFormWritten) {
  ShotDraft bare;
  ShotDraft full;
  // The text holds a quote, a backslash, a control character and a four-byte character, the places
  // where two writers could escape differently.
  full.scene = "引号\" 反斜杠\\ 控制\x01 表情\xF0\x9F\x98\x80";
  full.characters = {"甲", "乙"};
  full.notes = "换行\n注";
  full.video_prompt = "推";
  // This is 2^53 + 1, which a double cannot hold, so a writer that went through floating point
  // would print other digits.
  full.point_id = 9007199254740993;
  full.point_index = -1;
  // Here the last optional member follows the fixed ones directly, which tests the commas when the
  // members between are left out.
  ShotDraft index_only;
  index_only.point_index = 0;
  for (const ShotDraft* draft : {&bare, &full, &index_only}) {
    JsonTextWriter text;
    write_json(text, *draft);
    ASSERT_FALSE(text.failed());
    EXPECT_EQ(text.text(), nlohmann::ordered_json(*draft).dump());
  }
}

}  // namespace
}  // namespace quarnelle::testing
