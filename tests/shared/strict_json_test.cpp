/*
 * Pins down what the strict JSON parser accepts, what its errors say and where they point, and how
 * the typed member readers treat the parsed tree. Texts go through parse_strict_json, or through
 * parse_strict_json_document when the position of each value is needed later. The readers then
 * take values from that tree and, if handed the document as well, end their messages with a line
 * and column. Messages are mostly compared in full, so a change of wording or of column counting
 * shows up here. Options for depth, value count and repeated keys are tested at their exact
 * limits.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "shared/strict_json.h"

namespace quarnelle {
namespace {

using nlohmann::ordered_json;

// The text is a std::string because one case holds a NUL byte in its middle, where a C string
// would end.
struct RefusedCase {
  const char* label;
  std::string text;
  const char* expected_message;
};

TEST(StrictJson, RefusesBadInputWithLineAndColumn) {
  const RefusedCase cases[] = {
      {"duplicate key", "{\n  \"a\": 1,\n  \"a\": 2\n}", "duplicate key \"a\" at line 3 column 5"},
      {"duplicate key in nested object", R"({"x":[{"k":1,"k":1}]})", "duplicate key \"k\" at line 1 column 16"},
      {"column counts characters, not bytes", "{\"名字\":1,\"名字\":2}", "duplicate key \"名字\" at line 1 column 12"},
      {"byte order mark", "\xEF\xBB\xBF{}", "syntax error: unexpected byte order mark at line 1 column 1"},
      {"depth above the cap", std::string(257, '[') + std::string(257, ']'),
       "nesting deeper than 256 levels at line 1 column 257"},
      {"NUL byte after the value", std::string("[1]\0x", 5),
       "syntax error while parsing value - unexpected NUL byte; expected end of input at line 1 column 4"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_strict_json(c.text);
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.error().kind, AppErrorKind::Json) << c.label;
    EXPECT_EQ(parsed.error().text, c.expected_message) << c.label;
  }
}

TEST(StrictJson, SyntaxErrorsNameTheirPosition) {
  // The position is that of the character that broke the syntax: for "tru " it is the space at
  // column 10, not the start of the word at 7. Empty input has no character to name, hence column
  // 0.
  const struct {
    std::string text;
    const char* position;
  } cases[] = {
      {"{\"a\": tru }", "at line 1 column 10"},
      {"[1,\n 2,\n x]", "at line 3 column 2"},
      {"{} {}", "at line 1 column 4"},
      {"", "at line 1 column 0"},
      {"\"bad \xFF byte\"", "at line 1 column 6"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_strict_json(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_TRUE(parsed.error().text.ends_with(c.position)) << parsed.error().text;
    // The library starts its own exception texts with a tag containing "json.exception"; that tag
    // must not reach the caller.
    EXPECT_EQ(parsed.error().text.find("json.exception"), std::string::npos) << parsed.error().text;
  }
}

TEST(StrictJson, ErrorsQuoteOnlyTheStartOfALongToken) {
  // Quoted input is cut after 40 characters. For a string token the opening quote is one of them,
  // which leaves room for 39 letters in the text below.
  const std::string kept_nines(40, '9');
  const std::string kept_text = "\"" + std::string(39, 'a');
  const struct {
    const char* label;
    std::string text;
    std::string message_start;
  } cases[] = {
      {"number overflow", "[" + std::string(3'000'000, '9') + "]",
       "number overflow parsing '" + kept_nines + "…' at line 1 column "},
      {"unescaped control character ending a long string", "[\"" + std::string(3'000'000, 'a') + "\n\"]",
       "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to "
       "\\u000A or \\n; last read: '" +
           kept_text + "…' at line 1 column 3000003"},
      {"what was expected stays", "{\"" + std::string(3'000'000, 'a') + "\n",
       "syntax error while parsing object key - invalid string: control character U+000A (LF) must be escaped to "
       "\\u000A or \\n; last read: '" +
           kept_text + "…'; expected string literal at line 1 column 3000003"},
  };
  // The columns still count the whole input although the quote is cut: bracket and opening quote
  // take columns 1 and 2, the letters run to 3000002, and the line feed stands at 3000003.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto parsed = parse_strict_json(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().text.starts_with(c.message_start)) << parsed.error().text.substr(0, 300);
    // The allowance of 20 bytes is enough for the digits of a column, but not for any long
    // remainder of the token.
    EXPECT_LT(parsed.error().text.size(), c.message_start.size() + 20);
  }
  // The reader's own texts quote the input as shortly.
  const std::string long_key = "\"" + std::string(3'000'000, 'k') + "\"";
  // The first key ends at column 3000003, then ":1," takes three columns and the second key runs
  // from 3000007 to its closing quote at 6000008. Here the 40 characters kept are all letters, as
  // the key is quoted without its own quotation marks.
  const auto twice = parse_strict_json("{" + long_key + ":1," + long_key + ":2}");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text, "duplicate key \"" + std::string(40, 'k') + "…\" at line 1 column 6000008");
  const auto long_text = parse_strict_json("{\"id\":\"" + std::string(3'000'000, 'x') + "\"}").value();
  EXPECT_EQ(read_required_member<std::int64_t>(long_text, "id").error().text,
            "invalid type: string \"" + std::string(40, 'x') + "…\", expected i64");
}

TEST(StrictJson, DepthCapIsInclusiveAndConfigurable) {
  // 256 levels is the default cap and still passes; the refusal test above covers 257.
  const std::string at_cap = std::string(256, '[') + std::string(256, ']');
  EXPECT_TRUE(parse_strict_json(at_cap));
  // Two objects and one array make three levels. The number inside adds none, so a cap of 3 is
  // just enough and 2 is not.
  const std::string three = R"({"a":{"b":[1]}})";
  EXPECT_TRUE(parse_strict_json(three, {.max_depth = 3, .tolerate_repeated_key = {}}));
  EXPECT_FALSE(parse_strict_json(three, {.max_depth = 2, .tolerate_repeated_key = {}}));
}

TEST(StrictJson, RepeatedKeysAreToleratedOnlyWhereTheOptionsSay) {
  // The inner repeat of "a" closes at column 21 and the outer one at column 28, so the column in
  // an error tells which of the two was refused.
  const std::string text = R"({"a":1,"b":{"a":2,"a":3},"a":4})";
  struct Case {
    const char* label;
    StrictJsonOptions options;
    const char* expected;  // the value written out, or the error
  };
  StrictJsonOptions inner_only;
  // The outermost object has depth 1, so this lets the repeat inside "b" pass and leaves the later
  // one at the top level to be refused.
  inner_only.tolerate_repeated_key = [](std::size_t depth, std::string_view) { return depth == 2; };
  const Case cases[] = {
      {"refused by default", {}, "duplicate key \"a\" at line 1 column 21"},
      {"the last value wins, in the first place", last_repeated_key_wins(), R"({"a":4,"b":{"a":3}})"},
      {"tolerated at one depth only", inner_only, "duplicate key \"a\" at line 1 column 28"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_strict_json(text, c.options);
    EXPECT_EQ(parsed ? parsed->dump() : parsed.error().text, c.expected) << c.label;
  }
  // A document's positions need each value once: repeats stay refused there.
  EXPECT_FALSE(parse_strict_json_document(text, last_repeated_key_wins()));
}

// {"k0000000":0,"k0000001":1,…} with `count` keys, then `tail` (members
// written as they follow a comma).
std::string object_of_keys(std::size_t count, const std::string& tail = "") {
  std::string text = "{";
  // The comma goes before each member except the first, so a tail that begins with a comma needs
  // at least one generated key in front of it.
  for (std::size_t i = 0; i < count; ++i) text += fmt::format("{}\"k{:07}\":{}", i == 0 ? "" : ",", i, i);
  return text + tail + "}";
}

TEST(StrictJson, BuildsLargeObjectsAndStillFindsRepeats) {
  // Objects of a few dozen members are looked through in place, larger ones
  // through an index: repeats are found on both sides of that change.
  struct Case {
    const char* label;
    std::size_t keys;
    std::string tail;
    StrictJsonOptions options;
    std::string repeated;     // the key given twice; "" when none
    const char* error_start;  // "" when the text parses
  };
  const Case cases[] = {
      {"200,000 keys", 200'000, "", {}, "", ""},
      {"the first key again after 200,000",
       200'000,
       R"(,"k0000000":"last")",
       {},
       "k0000000",
       "duplicate key \"k0000000\" at line 1 column "},
      {"tolerated there", 200'000, R"(,"k0000000":"last")", last_repeated_key_wins(), "k0000000", ""},
      {"a repeat in a small object", 20, R"(,"k0000019":"last")", last_repeated_key_wins(), "k0000019", ""},
      {"a repeat just past the small size", 40, R"(,"k0000003":"last")", last_repeated_key_wins(), "k0000003", ""},
      {"refused there", 40, R"(,"k0000039":"last")", {}, "k0000039", "duplicate key \"k0000039\" at line 1 column "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = object_of_keys(c.keys, c.tail);
    const Result<ordered_json> parsed = parse_strict_json(text, c.options);
    // Only the start of the message is compared, which spares working out the column in a text of
    // this length. A refused text has no value to examine, so the loop moves on.
    if (*c.error_start != '\0') {
      ASSERT_FALSE(parsed);
      EXPECT_TRUE(parsed.error().text.starts_with(c.error_start)) << parsed.error().text;
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().text;
    // Every key once, in document order; a repeat keeps the first place and
    // takes the last value.
    ASSERT_EQ(parsed->size(), c.keys);
    EXPECT_EQ(parsed->begin().key(), "k0000000");
    // With 200,000 keys this is k0199999. If the repeated first key were appended rather than
    // merged, k0000000 would stand here instead.
    EXPECT_EQ((--parsed->end()).key(), fmt::format("k{:07}", c.keys - 1));
    if (!c.repeated.empty()) {
      // Generated values are numbers and the tail's value is a string, so finding "last" proves
      // that the later value replaced the earlier one.
      EXPECT_EQ((*parsed)[c.repeated], "last");
    }
  }
  // A document, which records every value's place, reads such an object too
  // (bench_json_objects has the figures of both).
  const std::string large = "[" + object_of_keys(200'000) + "]";
  EXPECT_TRUE(parse_strict_json_document(large));
}

TEST(StrictJson, ValueCapCountsEveryValue) {
  struct Case {
    std::string text;
    std::size_t cap;
    const char* error;  // "" when the text parses
  };
  // Containers count as values, as do the top-level value and member values.
  const Case cases[] = {
      {"[{},{}]", 3, ""},
      {"[{},{}]", 2, "more than 2 values at line 1 column 5"},
      {R"({"a":[1,2]})", 4, ""},
      {R"({"a":[1,2]})", 3, "more than 3 values at line 1 column 9"},
      {"7", 1, ""},
  };
  // The error points at the value that goes over the cap: in "[{},{}]" the array and the first
  // object use up a cap of 2, and the second object opens at column 5. Keys do not count, so
  // {"a":[1,2]} holds four values: the object, the array and two numbers.
  for (const Case& c : cases) {
    StrictJsonOptions options;
    options.max_values = c.cap;
    const auto parsed = parse_strict_json(c.text, options);
    EXPECT_EQ(parsed ? "" : parsed.error().text, c.error) << c.text << " with " << c.cap;
  }
}

TEST(StrictJson, KeepsDocumentOrderAndNumberKinds) {
  // "m" is the largest unsigned 64-bit integer. It fits neither a signed integer nor, exactly, a
  // double, so getting the same digits back shows that it stayed unsigned. 3.0 must likewise not
  // turn into 3.
  const auto parsed = parse_strict_json(R"({"z":1,"a":3.0,"m":18446744073709551615,"n":-5})");
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(parsed->dump(), R"({"z":1,"a":3.0,"m":18446744073709551615,"n":-5})");
  EXPECT_TRUE((*parsed)["a"].is_number_float());
  EXPECT_TRUE((*parsed)["m"].is_number_unsigned());
  // Equal keys in different objects are not duplicates.
  EXPECT_TRUE(parse_strict_json(R"([{"a":1},{"a":2,"b":{"a":3}}])"));
}

TEST(StrictJson, ExactTypeReaders) {
  const auto parsed = parse_strict_json(
      R"({"int":3,"float":3.0,"text":"3","big":9223372036854775808,"neg":-1,
          "u32max":4294967295,"u32over":4294967296,"flag":true,"one":1,"nil":null})");
  ASSERT_TRUE(parsed) << parsed.error().text;
  const ordered_json& o = *parsed;

  EXPECT_EQ(read_required_member<std::int64_t>(o, "int").value(), 3);
  EXPECT_EQ(read_required_member<std::uint32_t>(o, "u32max").value(), 4294967295u);
  // An integer is accepted where a double is wanted, but not the reverse: the first refused case
  // below turns down 3.0 as an integer.
  EXPECT_EQ(read_required_member<double>(o, "int").value(), 3.0);
  EXPECT_EQ(read_required_member<bool>(o, "flag").value(), true);
  EXPECT_EQ(read_required_member<std::string>(o, "text").value(), "3");

  // A value of the wrong kind is an "invalid type", while an integer outside the target's range is
  // an "invalid value". "big" is 2^63, one more than a signed 64-bit integer can hold, and
  // "u32over" is 2^32, one more than u32max.
  const struct {
    Result<std::int64_t> got;
    const char* message;
  } refused[] = {
      {read_required_member<std::int64_t>(o, "float"), "invalid type: floating point `3.0`, expected i64"},
      {read_required_member<std::int64_t>(o, "text"), "invalid type: string \"3\", expected i64"},
      {read_required_member<std::int64_t>(o, "big"), "invalid value: integer `9223372036854775808`, expected i64"},
      {read_required_member<std::uint32_t>(o, "neg"), "invalid value: integer `-1`, expected u32"},
      {read_required_member<std::uint32_t>(o, "u32over"), "invalid value: integer `4294967296`, expected u32"},
      {read_required_member<std::int64_t>(o, "nil"), "invalid type: null, expected i64"},
      {read_required_member<std::int64_t>(o, "absent"), "missing field \"absent\""},
  };
  for (const auto& r : refused) {
    ASSERT_FALSE(r.got) << r.message;
    EXPECT_EQ(r.got.error().kind, AppErrorKind::Json);
    EXPECT_EQ(r.got.error().text, r.message);
  }
  // Nothing is converted between kinds: 1 is not taken as true, nor 3 as "3". These two stand
  // apart because the table above holds only integer results.
  EXPECT_EQ(read_required_member<bool>(o, "one").error().text, "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_required_member<std::string>(o, "int").error().text, "invalid type: integer `3`, expected a string");
}

TEST(StrictJson, OptionalMembersTellAbsentNullAndPresentApart) {
  const auto o = parse_strict_json(R"({"nil":null,"n":7,"s":"x"})").value();
  // The optional reader gives nullopt for both an absent member and a null one. A member of the
  // wrong type is still an error and does not pass as absent.
  EXPECT_EQ(read_optional_member<std::int64_t>(o, "absent").value(), std::nullopt);
  EXPECT_EQ(read_optional_member<std::int64_t>(o, "nil").value(), std::nullopt);
  EXPECT_EQ(read_optional_member<std::int64_t>(o, "n").value(), 7);
  EXPECT_FALSE(read_optional_member<std::int64_t>(o, "s"));

  // The default stands in for an absent member only; an explicit null is refused as a wrong type.
  EXPECT_EQ(read_member_or<std::string>(o, "absent", "dflt").value(), "dflt");
  EXPECT_EQ(read_member_or<std::string>(o, "s", "dflt").value(), "x");
  EXPECT_EQ(read_member_or<std::string>(o, "nil", "dflt").error().text, "invalid type: null, expected a string");

  EXPECT_FALSE(require_json_object(ordered_json::array()));
  // The pointer leads to the member inside the tree itself, not to a copy of it.
  EXPECT_EQ(find_json_member(o, "n"), &o["n"]);
}

TEST(StrictJson, DocumentPositionsPlaceDecoderErrors) {
  auto document = parse_strict_json_document("{\n  \"id\": \"7\",\n  \"list\": [1, 2.5],\n  \"o\": {}\n}");
  ASSERT_TRUE(document) << document.error().text;
  // Moving the document must not lose positions.
  StrictJsonDocument moved = std::move(*document);
  // The tree is taken from the moved document, because positions are looked up for the very nodes
  // that document holds.
  const ordered_json& root = moved.value();
  EXPECT_EQ(moved.position_of(root), (JsonPosition{1, 1}));
  EXPECT_EQ(moved.position_of(root["list"]), (JsonPosition{3, 11}));
  EXPECT_EQ(moved.position_of(root["list"][1]), (JsonPosition{3, 17}));
  EXPECT_EQ(moved.position_of(root["o"]), (JsonPosition{4, 8}));

  EXPECT_EQ(read_required_member<std::int64_t>(root, "id", &moved).error().text,
            "invalid type: string \"7\", expected i64 at line 2 column 11");
  EXPECT_EQ(read_json_integer<std::int64_t>(root["list"][1], &moved).error().text,
            "invalid type: floating point `2.5`, expected i64 at line 3 column 17");
  // A missing member has no place of its own, so the error points at the object that lacks it.
  EXPECT_EQ(read_required_member<std::string>(root["o"], "name", &moved).error().text,
            "missing field \"name\" at line 4 column 8");
}

}  // namespace
}  // namespace quarnelle
