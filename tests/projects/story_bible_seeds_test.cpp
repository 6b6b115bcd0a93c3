// The lenient readers of story-bible seeds: JSON text, JSON values and YAML.

#include "services/story_bible/story_bible_seeds.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "services/ai/novel_meta.h"

namespace quarnelle {
namespace {

using ojson = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

// Feeds loosely shaped JSON and YAML to the seed readers and checks where they bend and where they
// refuse. Single values are lenient: numbers, lists and objects are flattened into text or into a
// list of texts. The structure around them is strict: a list of seeds must be a list, its entries
// must be mappings, and a repeated key fails the document. read_setting_draft and
// deserialize_novel_meta hand back either the whole result or an error with its text, so success
// has to be tested before the content is read.
TEST(StoryBibleSeeds, TraitsTakeManyShapes) {
  struct Case {
    const char* json;
    Texts want;
  };
  // A string is split at 、 ， , ; ； / and |, and each piece is trimmed, but ： does not split. The
  // elements of an array are taken as they are, so " 有空格 " keeps its blanks, while empty strings
  // and nulls are dropped in either form.
  const std::vector<Case> cases = {
      {R"("冷静、果断;  寡言 |")", {"冷静", "果断", "寡言"}},
      {R"("勇敢，坚韧 / 沉默,直率；冲动")", {"勇敢", "坚韧", "沉默", "直率", "冲动"}},
      {R"("沉稳：话少")", {"沉稳：话少"}},
      {R"("  \u3000 ")", {}},
      {R"(["勇敢", 3, true, "", null])", {"勇敢", "3", "true"}},
      {R"([" 有空格 "])", {" 有空格 "}},
      {"null", {}},
      {"42", {"42"}},
      {R"({"a": 1})", {"a：1"}},
      {"{}", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deserialize_lenient_string_list(ojson::parse(c.json)), c.want) << c.json;
  }
}

TEST(StoryBibleSeeds, TextFieldsFlattenAnyValue) {
  struct Case {
    const char* json;
    const char* want;
  };
  // Lists join with 、 and object members with ；. In the last case ["a", ["b"]] gives a、b, the
  // object gives k：x、y, and the null and the "" leave no separator behind. 2.50 is printed from
  // its parsed value, hence 2.5.
  const std::vector<Case> cases = {
      {"null", ""},
      {"true", "true"},
      {"2024", "2024"},
      {"2.50", "2.5"},
      {R"(" 原样 ")", " 原样 "},
      {R"(["高", "瘦"])", "高、瘦"},
      {R"({"师父": "乙", "对手": ""})", "师父：乙；对手"},
      {R"({"身高": 180, "口头禅": ""})", "身高：180；口头禅"},
      {R"([["a", ["b"]], {"k": ["x", "y"]}, null, ""])", "a、b、k：x、y"},
  };
  for (const auto& c : cases) EXPECT_EQ(lenient_text_of_value(ojson::parse(c.json)), c.want) << c.json;
}

TEST(StoryBibleSeeds, DraftTextKeepsEveryEntryAsItComes) {
  // This reader neither trims names nor drops the blank entry. The unknown keys age and extra are
  // ignored even though age holds a list, and blanks after the closing brace are allowed.
  auto draft = read_setting_draft(R"({"characters": [
      {"name": " 甲 ", "traits": "冷静、果断;  寡言 |", "age": [1, 2], "relations": {"师父": "乙"}},
      {"name": ""}],
    "timeline": [{"time_label": 2024, "event": null}],
    "extra": 1}  )");
  ASSERT_TRUE(draft) << draft.error().text;
  ASSERT_EQ(draft->characters.size(), 2u);
  EXPECT_EQ(draft->characters[0].name, " 甲 ");
  EXPECT_EQ(draft->characters[0].traits, (Texts{"冷静", "果断", "寡言"}));
  EXPECT_EQ(draft->characters[0].relations, "师父：乙");
  EXPECT_EQ(draft->characters[0].role, "");
  EXPECT_TRUE(draft->worldbuilding.empty());
  ASSERT_EQ(draft->timeline.size(), 1u);
  EXPECT_EQ(draft->timeline[0].time_label, "2024");
  EXPECT_EQ(draft->timeline[0].event, "");
}

TEST(StoryBibleSeeds, MisshapenDraftsFailWhole) {
  // A list may be left out, but an explicit null for it is refused. One bad entry fails the whole
  // draft, as does other text after the closing brace.
  const std::vector<const char*> bad = {
      R"({"timeline": null})",
      R"({"characters": "甲"})",
      R"({"characters": ["甲"]})",
      R"({"characters": [{"name": "甲", "name": "乙"}]})",
      R"({"characters": []} trailing)",
      R"("just text")",
      R"([{"name": "甲"}])",
  };
  for (const char* text : bad) {
    auto draft = read_setting_draft(text);
    EXPECT_FALSE(draft) << text;
    // EXPECT_FALSE does not stop the test, so the error is read only when there is one.
    if (!draft) {
      EXPECT_EQ(draft.error().kind, AppErrorKind::Json);
    }
  }
  // The misplaced 3 stands on the second line, and the error has to point there.
  auto positioned = read_setting_draft("{\n  \"characters\": 3\n}");
  ASSERT_FALSE(positioned);
  EXPECT_NE(positioned.error().text.find("line 2"), std::string::npos) << positioned.error().text;
}

TEST(StoryBibleSeeds, DraftWritesEveryFieldInOrder) {
  SettingDraft draft;
  CharacterSeed hero;
  hero.name = "甲";
  hero.traits = {"冷静"};
  draft.characters.push_back(hero);
  WorldSeed term;
  term.term = "灵气";
  draft.worldbuilding.push_back(term);
  // Empty fields and empty lists are written out too, so the output has the same keys whatever the
  // draft holds.
  EXPECT_EQ(setting_draft_to_value(draft).dump(),
            R"({"characters":[{"name":"甲","role":"","one_liner":"","appearance":"","personality":"",)"
            R"("relations":"","traits":["冷静"],"notes":""}],"worldbuilding":[{"category":"","term":"灵气",)"
            R"("description":""}],"timeline":[]})");
}

TEST(NovelMetaYaml, ReadsBookTextsAsWrittenAndSeedsByTheCoreSchema) {
  // Book texts keep their spelling, so the title 2024 stays "2024". Plain scalars in seeds are
  // typed first: 1.50 becomes the number 1.5 and ~ becomes null, then "", while the quoted '1.50'
  // stays text. The bare dash counts as an entry with blank fields, and a list key with no value
  // means an empty list, which a JSON draft would refuse as null.
  auto meta = deserialize_novel_meta(
      "title: 2024\n"
      "genre: 玄幻\n"
      "summary:\n"
      "base: &hero {name: 甲, traits: 冷静、果断}\n"
      "characters:\n"
      "  - *hero\n"
      "  -\n"
      "  - {name: 乙, role: 1.50, traits: [勇敢, 3]}\n"
      "timeline:\n"
      "  - time_label: 1.50\n"
      "    event: ~\n"
      "  - {time_label: '1.50', event: 'yes'}\n"
      "worldbuilding:\n");
  ASSERT_TRUE(meta) << meta.error().text;
  EXPECT_EQ(meta->title, "2024");
  EXPECT_EQ(meta->genre, "玄幻");
  EXPECT_EQ(meta->summary, "");
  ASSERT_EQ(meta->characters.size(), 3u);
  EXPECT_EQ(meta->characters[0].name, "甲");
  EXPECT_EQ(meta->characters[0].traits, (Texts{"冷静", "果断"}));
  EXPECT_EQ(meta->characters[1].name, "");
  EXPECT_EQ(meta->characters[2].role, "1.5");
  EXPECT_EQ(meta->characters[2].traits, (Texts{"勇敢", "3"}));
  ASSERT_EQ(meta->timeline.size(), 2u);
  EXPECT_EQ(meta->timeline[0].time_label, "1.5");
  EXPECT_EQ(meta->timeline[0].event, "");
  EXPECT_EQ(meta->timeline[1].time_label, "1.50");
  EXPECT_EQ(meta->timeline[1].event, "yes");
  EXPECT_TRUE(meta->worldbuilding.empty());
}

TEST(NovelMetaYaml, RefusesMisshapenDocuments) {
  const std::vector<const char*> bad = {
      "title: [a, b]\n",
      "characters: 甲\n",
      "characters: {name: 甲}\n",
      "characters:\n  - 甲\n",
      "characters:\n  - {name: 甲, name: 乙}\n",
      // A key given twice is refused whether or not it names a field.
      "title: 甲\ntitle: 乙\n",
      "notes: a\nnotes: b\n",
      "characters:\n  - {name: 甲, age: 1, age: 2}\n",
      "characters:\n  - relations: {师父: 乙, 师父: 丙}\n",
      "- a\n- b\n",
      "title: a\n---\ntitle: b\n",
      "title: [unclosed\n",
  };
  for (const char* text : bad) EXPECT_FALSE(deserialize_novel_meta(text)) << text;
  // An empty document is accepted as a book with nothing filled in.
  auto empty = deserialize_novel_meta("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->title.empty());
  auto duplicate = deserialize_novel_meta("title: 甲\nextra: 1\nextra: 2\n");
  ASSERT_FALSE(duplicate);
  // The position is that of the second extra, not of the first.
  EXPECT_EQ(duplicate.error().text, "line 3 column 1: duplicate key `extra`");
}

// Floats that JSON cannot hold become null (the empty text); integers beyond
// 64 bits keep their value as a float, hexadecimal ones included.
TEST(NovelMetaYaml, CoreSchemaNumbersOutsideJson) {
  auto meta = deserialize_novel_meta(
      "timeline:\n"
      "  - {time_label: .inf, event: -.Inf}\n"
      "  - {time_label: .nan, event: 1e400}\n"
      "  - {time_label: 0x10000000000000000, event: 1e-400}\n"
      "  - {time_label: 0o777, event: 0x1F}\n");
  ASSERT_TRUE(meta) << meta.error().text;
  ASSERT_EQ(meta->timeline.size(), 4u);
  EXPECT_EQ(meta->timeline[0].time_label, "");
  EXPECT_EQ(meta->timeline[0].event, "");
  EXPECT_EQ(meta->timeline[1].time_label, "");
  EXPECT_EQ(meta->timeline[1].event, "");
  // The hexadecimal number is 2^64, one more than an unsigned 64-bit integer can hold, so it is
  // printed as a float. 1e-400 is too small for a double and becomes 0.0, whereas 1e400 above is
  // too large and ends up empty like the infinities.
  EXPECT_EQ(meta->timeline[2].time_label, "1.8446744073709552e+19");
  EXPECT_EQ(meta->timeline[2].event, "0.0");
  // Octal 777 is 7 × 64 + 7 × 8 + 7 = 511, and hexadecimal 1F is 16 + 15 = 31.
  EXPECT_EQ(meta->timeline[3].time_label, "511");
  EXPECT_EQ(meta->timeline[3].event, "31");
}

TEST(NovelMetaYaml, AliasBombIsRefusedNotExpanded) {
  std::string text = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each line repeats the one before it ten times, so ten short lines stand for 10^10 scalars at
  // j. The reader has to stop while expanding, not after.
  for (char c = 'b'; c <= 'j'; ++c) {
    text += fmt::format("{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n", c,
                        static_cast<char>(c - 1));
  }
  auto meta = deserialize_novel_meta(text);
  ASSERT_FALSE(meta);
  EXPECT_NE(meta.error().text.find("alias expansion too large"), std::string::npos) << meta.error().text;
}

TEST(NovelMetaYaml, DeepNestingIsRefusedNotRecursedInto) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // The brackets sit inside the characters list and its entry, so the real depth is a little more
  // than the argument: 250 still fits under 256.
  auto nested = [](std::size_t depth) {
    return "characters:\n  - notes: " + std::string(depth, '[') + "x" + std::string(depth, ']') + "\n";
  };
  // Each alias wraps the previous anchor in another 200 levels.
  std::string through_aliases = "a: &a " + std::string(200, '[') + "x" + std::string(200, ']') + "\n";
  // No line is written more than about 200 levels deep, but b already reaches 400 through its
  // alias and e reaches 1000. The limit therefore has to count depth across aliases.
  for (char c = 'b'; c <= 'e'; ++c) {
    through_aliases += fmt::format("{0}: &{0} {1}*{2}{3}\n", c, std::string(200, '['), static_cast<char>(c - 1),
                                   std::string(200, ']'));
  }
  const std::vector<Case> cases = {
      {nested(250), true},
      {nested(300), false},
      {nested(200'000), false},
      {through_aliases, false},
  };
  for (const Case& c : cases) {
    auto meta = deserialize_novel_meta(c.text);
    // On failure only the size is printed, because one of the texts is 400,000 brackets long.
    EXPECT_EQ(meta.has_value(), c.accepted) << c.text.size();
    if (c.accepted && meta) {
      // The 250 lists around x hold nothing else, so flattening leaves just x.
      EXPECT_EQ(meta->characters.at(0).notes, "x");
    }
    if (!c.accepted && !meta) {
      EXPECT_NE(meta.error().text.find("nesting deeper than 256 levels"), std::string::npos) << meta.error().text;
    }
  }
}

}  // namespace
}  // namespace quarnelle
