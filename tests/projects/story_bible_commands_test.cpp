// Characters, worldbuilding terms, timeline events and AI drafts through their
// commands.

#include <set>
#include <thread>

#include <fmt/format.h>

#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

// Writes go through the create, update, set and delete commands, and results are read back through
// the list commands, with direct SQL where the stored form or the row totals matter. GoogleTest
// builds a new fixture object for each test, so work_ is created again before every test body.
// character() and event() write that id into the input and return the new entry's id, which find()
// then looks up in a list reply. Commands take the work as projectId at the top level of their
// arguments, but as project_id inside an input object.
class StoryBible : public WorkTest {
 protected:
  std::int64_t character(const ojson& fields) const {
    ojson input = fields;
    input["project_id"] = work_;
    return ok("create_character", {{"input", input}}).get<std::int64_t>();
  }
  std::int64_t event(const ojson& fields) const {
    ojson input = fields;
    input["project_id"] = work_;
    // Filled in only when the caller left it out, so a test can name just the event text and still
    // send a complete input.
    if (!input.contains("time_label")) input["time_label"] = "";
    return ok("create_timeline", {{"input", input}}).get<std::int64_t>();
  }
  // Gives JSON null when the id is not listed. Indexing that null by key yields null again instead
  // of throwing, so a comparison with a real value fails, but an is_null() check on a field would
  // pass for a missing entry too.
  ojson find(std::string_view list, std::int64_t id) const {
    for (const auto& entry : ok(list, {{"projectId", work_}})) {
      if (entry["id"] == id) return entry;
    }
    return nullptr;
  }
  std::int64_t work_ = new_work("书");
};

TEST_F(StoryBible, BlankRequiredTextsAreRefused) {
  struct Case {
    std::string command;
    ojson input;
    std::string message;
  };
  // The blanks cover the ASCII space, tab and newline as well as U+3000, the full-width space. A
  // check that trims ASCII only would let the second case through.
  const std::vector<Case> cases = {
      {"create_character", {{"name", "  "}}, "参数无效: 角色名不能为空"},
      {"create_character", {{"name", "\u3000\u3000"}}, "参数无效: 角色名不能为空"},
      {"create_worldbuilding", {{"term", "\t"}}, "参数无效: 词条名不能为空"},
      {"create_timeline", {{"time_label", "元年"}, {"event", " \n"}}, "参数无效: 事件内容不能为空"},
  };
  for (const Case& c : cases) {
    ojson input = c.input;
    input["project_id"] = work_;
    expect_error(call(c.command, {{"input", input}}), "INVALID_INPUT", c.message);
  }
  // Counts whole tables instead of listing the work, so a row written under another project id
  // would show up as well.
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM character) + (SELECT COUNT(*) FROM worldbuilding) + "
                  "(SELECT COUNT(*) FROM timeline)"),
            0);
}

TEST_F(StoryBible, CharacterCardsAreReplacedWholeAndKeepTheirMediaFields) {
  std::int64_t id = character({{"name", " 李四 "}, {"role", "主角"}, {"traits", {"勇敢", "寡言"}}, {"notes", "注"}});
  ok("set_character_voice", {{"characterId", id}, {"voiceId", "v-1"}});
  ok("set_character_voice_style", {{"characterId", id}, {"voiceStyle", "低沉"}});
  ok("set_character_image_prompt", {{"characterId", id}, {"imagePrompt", "黑衣"}});
  // The traits array is kept in one text column as compact JSON, with the Chinese characters
  // unescaped.
  EXPECT_EQ(text(fmt::format("SELECT traits FROM character WHERE id = {}", id)), R"(["勇敢","寡言"])");

  ojson card = find("list_characters", id);
  EXPECT_EQ(card["name"], " 李四 ");
  EXPECT_EQ(card["traits"], (ojson{"勇敢", "寡言"}));
  // ordered_json iterates in insertion order, so this comparison pins the order of the keys in the
  // reply and not just which ones are there.
  std::vector<std::string> keys;
  for (const auto& [key, value] : card.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "project_id", "name", "role", "one_liner", "appearance", "personality",
                                      "relations", "traits", "notes", "ref_image_path", "seed", "lora_tag",
                                      "image_prompt", "voice_id", "voice_style", "created_at", "updated_at"}));

  // The input replaces the card as a whole: role and traits are left out and fall back to "" and
  // []. The voice, voice style and image prompt have setters of their own and survive. The foreign
  // project_id 999 is ignored, so an update cannot move a card to another work.
  ok("update_character", {{"id", id}, {"input", {{"project_id", 999}, {"name", "李四"}, {"notes", "新注"}}}});
  card = find("list_characters", id);
  EXPECT_EQ(card["role"], "");
  EXPECT_EQ(card["traits"], ojson::array());
  EXPECT_EQ(card["notes"], "新注");
  EXPECT_EQ(card["project_id"], work_);
  EXPECT_EQ(card["voice_id"], "v-1");
  EXPECT_EQ(card["voice_style"], "低沉");
  EXPECT_EQ(card["image_prompt"], "黑衣");
  // An empty voice id is accepted and stored as "", which is how a voice is cleared.
  ok("set_character_voice", {{"characterId", id}, {"voiceId", ""}});
  EXPECT_EQ(find("list_characters", id)["voice_id"], "");
}

TEST_F(StoryBible, CardsNeedNeitherALiveWorkNorAUniqueName) {
  // No project 4242 was created here, yet the card is accepted and gets a normal id.
  std::int64_t orphan =
      ok("create_character", {{"input", {{"project_id", 4242}, {"name", "无主"}}}}).get<std::int64_t>();
  EXPECT_GT(orphan, 0);
  character({{"name", "同名"}});
  character({{"name", "同名"}});
  // The two cards of the same name are both kept, and the orphan is not counted because it belongs
  // to another project id.
  EXPECT_EQ(ok("list_characters", {{"projectId", work_}}).size(), 2u);
  // Listing an unknown project is an empty list, not an error.
  EXPECT_TRUE(ok("list_characters", {{"projectId", 777}}).empty());
}

TEST_F(StoryBible, UnknownAndBinnedEntriesAreNotFound) {
  std::int64_t card = character({{"name", "甲"}});
  std::int64_t term =
      ok("create_worldbuilding", {{"input", {{"project_id", work_}, {"term", "灵气"}}}}).get<std::int64_t>();
  std::int64_t ev = event({{"event", "开端"}});
  // The deletes come first so that the ids below once existed. Only the last case uses an id that
  // was never created, and it gets the same kind of answer.
  ok("delete_character", {{"id", card}});
  ok("delete_worldbuilding", {{"id", term}});
  ok("delete_timeline", {{"id", ev}});
  struct Case {
    std::string command;
    ojson args;
    std::string message;
  };
  const std::string card_missing = fmt::format("未找到: 角色 '{}' 不存在", card);
  const std::string term_missing = fmt::format("未找到: 词条 '{}' 不存在", term);
  const std::string event_missing = fmt::format("未找到: 时间线条目 '{}' 不存在", ev);
  // The update inputs are complete and not blank where text is required, so the missing entry is
  // the only ground for refusal. Deleting an entry a second time is an error too, not a silent
  // success.
  const std::vector<Case> cases = {
      {"delete_character", {{"id", card}}, card_missing},
      {"update_character", {{"id", card}, {"input", {{"project_id", work_}, {"name", "乙"}}}}, card_missing},
      {"set_character_voice", {{"characterId", card}, {"voiceId", "v"}}, card_missing},
      {"set_character_voice_style", {{"characterId", card}, {"voiceStyle", "v"}}, card_missing},
      {"set_character_image_prompt", {{"characterId", card}, {"imagePrompt", "p"}}, card_missing},
      {"delete_worldbuilding", {{"id", term}}, term_missing},
      {"update_worldbuilding", {{"id", term}, {"input", {{"project_id", work_}, {"term", "x"}}}}, term_missing},
      {"delete_timeline", {{"id", ev}}, event_missing},
      {"update_timeline",
       {{"id", ev}, {"input", {{"project_id", work_}, {"time_label", ""}, {"event", "x"}}}},
       event_missing},
      {"set_character_voice", {{"characterId", 9999}, {"voiceId", "v"}}, "未找到: 角色 '9999' 不存在"},
  };
  for (const Case& c : cases) expect_error(call(c.command, c.args), "NOT_FOUND", c.message);
  EXPECT_TRUE(ok("list_characters", {{"projectId", work_}}).empty());
  EXPECT_TRUE(ok("list_worldbuilding", {{"projectId", work_}}).empty());
  EXPECT_TRUE(ok("list_timeline", {{"projectId", work_}}).empty());
}

TEST_F(StoryBible, WorldbuildingCategoryDefaultsOnlyWhenAbsent) {
  auto create = [&](const ojson& fields) {
    ojson input = fields;
    input["project_id"] = work_;
    return ok("create_worldbuilding", {{"input", input}}).get<std::int64_t>();
  };
  // The three inputs tell apart an absent category, an empty one and an explicit null. Null counts
  // as absent and takes the default, while "" is a choice that is kept.
  std::int64_t absent = create({{"term", "灵气"}});
  std::int64_t empty = create({{"term", "宗门"}, {"category", ""}});
  std::int64_t null_category = create({{"term", "秘境"}, {"category", nullptr}});
  EXPECT_EQ(find("list_worldbuilding", absent)["category"], "设定");
  EXPECT_EQ(find("list_worldbuilding", empty)["category"], "");
  EXPECT_EQ(find("list_worldbuilding", null_category)["category"], "设定");
  // The entry had the category "", and this update leaves the key out. The default applies to
  // updates as well, so the old "" is not carried over.
  ok("update_worldbuilding",
     {{"id", empty}, {"input", {{"project_id", work_}, {"term", "宗门"}, {"description", "d"}}}});
  ojson entry = find("list_worldbuilding", empty);
  EXPECT_EQ(entry["category"], "设定");
  EXPECT_EQ(entry["description"], "d");
}

TEST_F(StoryBible, TimelinePositionsAppendAndKeep) {
  event({{"event", "零"}});
  event({{"event", "一"}});
  event({{"event", "五"}, {"order_index", 5}});
  // A new event goes after the highest position, not at the number of events: with 0, 1 and 5
  // taken it gets 6, where a count would give 3.
  std::int64_t six = event({{"event", "六"}});
  EXPECT_EQ(find("list_timeline", six)["order_index"], 6);
  // An explicit position may be shared. Both events ask for 3 and neither is shifted.
  std::int64_t dup = event({{"event", "也是三"}, {"order_index", 3}});
  event({{"event", "三"}, {"order_index", 3}});
  EXPECT_EQ(find("list_timeline", dup)["order_index"], 3);

  std::int64_t chapter = new_chapter(work_, "章");
  std::int64_t linked = event({{"event", "有章"}, {"related_chapter_id", chapter}});
  EXPECT_EQ(find("list_timeline", linked)["related_chapter_id"], chapter);
  // Leaving out related_chapter_id clears the link, but leaving out order_index keeps the
  // position. The position is 7 because the highest one was 6 when this event was appended.
  ok("update_timeline", {{"id", linked}, {"input", {{"project_id", work_}, {"time_label", "元年"}, {"event", "改"}}}});
  ojson updated = find("list_timeline", linked);
  EXPECT_TRUE(updated["related_chapter_id"].is_null());
  EXPECT_EQ(updated["order_index"], 7);
  EXPECT_EQ(updated["time_label"], "元年");

  ojson listed = ok("list_timeline", {{"projectId", work_}});
  std::vector<std::string> events;
  for (const auto& e : listed) events.push_back(e["event"].get<std::string>());
  // The list is sorted by position: 0, 1, 3, 3, 5, 6, 7. Of the two events at 3, the one created
  // first comes first.
  EXPECT_EQ(events, (std::vector<std::string>{"零", "一", "也是三", "三", "五", "六", "改"}));

  // Deleted events no longer count towards the highest position, so the next append starts again
  // at 0 instead of 8.
  for (const auto& e : listed) ok("delete_timeline", {{"id", e["id"]}});
  EXPECT_EQ(find("list_timeline", event({{"event", "重来"}}))["order_index"], 0);
}

TEST_F(StoryBible, ParallelTimelineAppendsGetDistinctPositions) {
  constexpr int kThreads = 6;
  constexpr int kEach = 10;
  {
    // The jthreads join when the vector is destroyed at the end of this block, so all appends have
    // finished before the list is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          app.invoke("create_timeline", {{"input", {{"project_id", work_}, {"time_label", ""}, {"event", "并发"}}}});
        }
      });
    }
  }
  std::set<std::int64_t> positions;
  for (const auto& e : ok("list_timeline", {{"projectId", work_}}))
    positions.insert(e["order_index"].get<std::int64_t>());
  // The replies inside the threads are not checked. This count covers them: 60 distinct positions
  // need all 6 × 10 creates to have succeeded and no two of them to have taken the same place.
  EXPECT_EQ(positions.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(StoryBible, DraftsBecomeEntriesWithBlankSeedsSkipped) {
  // Each list holds one entry whose required text is blank, placed so that a good entry follows it
  // in two of the lists. The unknown key age must not get its character refused.
  const ojson draft = {
      {"characters",
       {{{"name", " 甲 "}, {"traits", "冷静、果断 / 寡言"}, {"notes", {{"身高", 180}, {"口头禅", ""}}}},
        {{"name", "   "}, {"role", "被跳过"}},
        {{"name", "乙"}, {"traits", {"勇敢", 3}}, {"age", 20}}}},
      {"worldbuilding", {{{"term", " 灵气 "}}, {{"term", ""}, {"category", "跳过"}}}},
      {"timeline", {{{"time_label", " 元年 "}, {"event", " 开端 "}}, {{"event", "  "}}, {{"event", "其后"}}}},
  };
  ojson result = ok("create_bible_from_draft", {{"projectId", work_}, {"draft", draft}});
  // The counts are of entries written, not entries given: three characters went in and two came
  // out.
  EXPECT_EQ(result.dump(), R"({"characters":2,"worldbuilding":1,"timeline":2})");

  ojson cards = ok("list_characters", {{"projectId", work_}});
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0]["name"], "甲");
  EXPECT_EQ(cards[0]["traits"], (ojson{"冷静", "果断", "寡言"}));
  // An object given as notes is flattened to key：value pairs joined by ；, and a key with an empty
  // value stands alone.
  EXPECT_EQ(cards[0]["notes"], "身高：180；口头禅");
  EXPECT_EQ(cards[1]["traits"], (ojson{"勇敢", "3"}));
  ojson terms = ok("list_worldbuilding", {{"projectId", work_}});
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0]["term"], "灵气");
  // A draft without a category stores "", unlike create_worldbuilding, which fills in its default.
  EXPECT_EQ(terms[0]["category"], "");
  ojson events = ok("list_timeline", {{"projectId", work_}});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["time_label"], "元年");
  EXPECT_EQ(events[0]["event"], "开端");
  // The skipped blank event takes no position, so the third entry of the draft lands at 1.
  EXPECT_EQ(events[1]["order_index"], 1);

  // The same draft again adds its entries a second time: nothing is matched by name, and 2 + 2
  // gives 4 cards.
  ok("create_bible_from_draft", {{"projectId", work_}, {"draft", draft}});
  EXPECT_EQ(ok("list_characters", {{"projectId", work_}}).size(), 4u);
  EXPECT_EQ(ok("create_bible_from_draft", {{"projectId", work_}, {"draft", ojson::object()}}).dump(),
            R"({"characters":0,"worldbuilding":0,"timeline":0})");
}

TEST_F(StoryBible, MisshapenDraftsWriteNothing) {
  // The fourth draft has a valid character next to a broken worldbuilding list. It shows that the
  // whole draft is read before anything is written, since that character must not be stored
  // either.
  const std::vector<ojson> bad = {
      {{"timeline", nullptr}},  {{"characters", "甲"}},
      {{"characters", {"甲"}}}, {{"characters", {{{"name", "甲"}}}}, {"worldbuilding", {1}}},
      ojson::array(),
  };
  for (const ojson& draft : bad) {
    CommandReply reply = call("create_bible_from_draft", {{"projectId", work_}, {"draft", draft}});
    // A misshapen draft is refused as a bad argument, a different reply kind from the coded errors
    // that blank fields and missing entries get.
    ASSERT_EQ(reply.kind, CommandReplyKind::argument_error) << draft.dump();
    EXPECT_TRUE(
        reply.value.get<std::string>().starts_with("invalid args `draft` for command `create_bible_from_draft`: "));
  }
  EXPECT_TRUE(ok("list_characters", {{"projectId", work_}}).empty());
}

TEST_F(StoryBible, StyleSettersOfTheWork) {
  ok("set_project_art_style", {{"projectId", work_}, {"artStyle", "水墨"}});
  // The empty style prompt is accepted as a value, unlike the required texts of the story bible.
  ok("set_project_style_prompt", {{"projectId", work_}, {"stylePrompt", ""}});
  ojson work = ok("get_project", {{"id", work_}});
  EXPECT_EQ(work["art_style"], "水墨");
  EXPECT_EQ(work["style_prompt"], "");
  ok("delete_project", {{"id", work_}});
  const std::string missing = fmt::format("未找到: 作品 '{}' 不存在", work_);
  expect_error(call("set_project_art_style", {{"projectId", work_}, {"artStyle", "x"}}), "NOT_FOUND", missing);
  expect_error(call("set_project_style_prompt", {{"projectId", work_}, {"stylePrompt", "x"}}), "NOT_FOUND", missing);
}

}  // namespace
}  // namespace quarnelle::testing
