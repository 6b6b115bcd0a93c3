// The plain JSON reader against nlohmann's own parser: the same verdict and
// the same value (types, member order, numbers) on edge cases and on a
// mutation fuzz run, on objects of many members, and the nesting cap. The
// cursor that reads members in place gives the same verdict when it only
// passes over the values.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "shared/plain_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;

// Same type at every level, same member order, bit-equal numbers.
bool same(const Json& a, const Json& b) {
  // nlohmann's == treats numbers of different kinds as equal, such as 1 and 1.0, so the types are
  // compared first.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      // The loop below watches only the end of a, so equal sizes are what keep ib within b.
      if (a.size() != b.size()) return false;
      // ordered_json keeps members in insertion order, so walking both in step also catches a
      // difference in order.
      auto ia = a.items().begin();
      auto ib = b.items().begin();
      for (; ia != a.items().end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !same(ia.value(), ib.value())) return false;
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::number_float: {
      double x = a.get<double>(), y = b.get<double>();
      // Comparing bits separates 0.0 from -0.0, which == would call equal.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: return a == b;
  }
}

// Whether a cursor that reads nothing accepts the text.
bool cursor_accepts(const std::string& text, PlainJsonCursor::Utf8 utf8) {
  // The high nesting cap keeps depth from deciding the verdict, as nlohmann's parser has no such
  // cap. parse_plain_json() gets the same value below.
  PlainJsonCursor json(text, utf8, 100000);
  return json.read_document([&] { return json.skip(); });
}

// Empty text when the readers agree, else what differs.
std::string compare_with_nlohmann(const std::string& text) {
  // No callback and no exceptions: refused text comes back as a discarded value.
  Json expected = Json::parse(text, nullptr, false);
  auto actual = parse_plain_json(text, 100000);
  // Two refusals compare true with true and pass on. Only a split verdict returns here.
  if (expected.is_discarded() != !actual.has_value())
    return expected.is_discarded() ? "accepted what nlohmann refuses" : "refused what nlohmann accepts";
  // actual is empty when both readers refused, so it is tested before being dereferenced.
  if (actual && !same(*actual, expected)) return "different value: " + actual->dump() + " vs " + expected.dump();
  // By now actual carries nlohmann's verdict, so the cursor is held to the same one.
  if (cursor_accepts(text, PlainJsonCursor::Utf8::Check) != actual.has_value()) return "the passing cursor differs";
  // Text known to be valid UTF-8 reads the same without the check.
  if (is_valid_utf8(text) && cursor_accepts(text, PlainJsonCursor::Utf8::AlreadyValid) != actual.has_value())
    return "the cursor over checked UTF-8 differs";
  return {};
}

TEST(PlainJson, ReadsWhatNlohmannReads) {
  // The table holds no expected results, since nlohmann supplies them at run time; a new case is
  // just its text. Cases with an explicit length keep the bytes after an embedded NUL. The long
  // integers sit on both sides of the 64-bit limits: 18446744073709551615 still fits an unsigned
  // integer, while one more has to become a double.
  const std::string cases[] = {
      "",
      " ",
      "\0",
      "null",
      "true",
      "false",
      "tru",
      "nul",
      "truex",
      "  [1, 2 ,3 ] \r\n\t",
      R"({"b":1,"a":2})",
      R"({"a":1,"a":[2],"b":3,"a":"x"})",
      R"({"":{}})",
      "{,}",
      "[1,]",
      "[,1]",
      R"({"a" 1})",
      R"({"a":1,})",
      R"({1:2})",
      "[1 2]",
      "{}{}",
      "[]]",
      "[[]",
      "\xEF\xBB\xBF{}",
      "\xEF\xBB{}",
      " \xEF\xBB\xBF{}",
      std::string("{}\0trailing", 11),
      std::string("[1,\0]", 5),
      std::string("\"a\0b\"", 5),
      "0",
      "-0",
      "-",
      "01",
      "-01",
      "1.",
      ".5",
      "1.5",
      "1e5",
      "1E+5",
      "1e-5",
      "1e",
      "1e+",
      "-1.0e-0",
      "1.5e400",
      "-1e400",
      "1e-400",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "9223372036854775808",
      "123456789012345678901234567890",
      "0.1",
      "3.0",
      R"("plain")",
      R"("esc \" \\ \/ \b \f \n \r \t")",
      R"("\u0041\u00e9\u4e2d\uD83D\uDE00")",
      R"("\u0000")",
      R"("\uD83D")",
      R"("\uDE00")",
      R"("\uD83Dx")",
      R"("\uD83D\u0041")",
      R"("\u12")",
      R"("\x")",
      "\"tab\there\"",
      "\"\x7f\"",
      "\"中文\"",
      "\"\xC3\x28\"",
      "\"\xE0\x80\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF0\x9F\x98\x80\"",
      "\"\xC2\"",
      "\"unterminated",
      "'single'",
      "[true,false,null,{\"k\":[{}]}]",
      R"({"choices":[{"index":0,"delta":{"content":"你好"},"finish_reason":null}],"created":1700000000})",
  };
  for (const auto& text : cases) EXPECT_EQ(compare_with_nlohmann(text), "") << '[' << text << ']';
}

TEST(PlainJson, MutationFuzzAgreesWithNlohmann) {
  // A fixed seed, with % in place of the library's distributions, gives the same texts on every
  // run, so a reported disagreement can be reproduced.
  std::mt19937_64 random(424242);
  const std::string seeds[] = {
      R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"m","choices":[{"index":0,"delta":{"content":"夜色\n渐深\"\\u4e2d"},"finish_reason":null}],"usage":{"prompt_tokens":9,"completion_tokens":-1,"x":1.25e3}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"q\":[1,2.5,-0,true,null]}"}})",
      R"([{"a":{"a":{"a":[[],{},"\uD83D\uDE00",18446744073709551615,-9223372036854775808]}}},0.000001,1E-7])",
  };
  // JSON punctuation, digits, letters of the literals and escapes, control characters and pieces
  // of UTF-8 sequences. Single bytes are drawn from it, so broken sequences and partial byte order
  // marks turn up too.
  const std::string alphabet =
      "{}[]\":,\\-+.0123456789eEtrufalsn \t\r\n\x01\x7f\xC3\xA9\xE4\xBD\xA0\xF0\x9F\xEF\xBB\xBF";
  int disagreements = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[random() % std::size(seeds)];
    int mutations = 1 + static_cast<int>(random() % 6);
    // Erasing can empty the text, and the modulo by its size would then divide by zero.
    for (int m = 0; m < mutations && !text.empty(); ++m) {
      std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        // erase() stops at the end of the string, so asking for 3 bytes at the last position is
        // fine.
        case 1: text.erase(at, 1 + random() % 3); break;
        case 2: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        default: text.insert(at, 1, static_cast<char>(random() % 256)); break;
      }
    }
    auto difference = compare_with_nlohmann(text);
    // Every disagreement is counted but only the first five are printed, so one broken rule does
    // not flood the log.
    if (!difference.empty() && ++disagreements <= 5) ADD_FAILURE() << difference << " on [" << text << ']';
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(PlainJson, BuildsLargeObjectsAsNlohmannWould) {
  // {"k0":0,…} of `count` keys, each key of `repeat_every` given once more
  // at the end with the value "again".
  auto object_text = [](std::size_t count, std::size_t repeat_every) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i)
      text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(i);
    // With 10 keys and a step of 3, k0, k3, k6 and k9 appear a second time at the end.
    for (std::size_t i = 0; i < count; i += repeat_every) text += ",\"k" + std::to_string(i) + "\":\"again\"";
    return text + "}";
  };
  // Small objects are looked through in place, larger ones through an
  // index: the same value as nlohmann's, on both sides of that change.
  for (std::size_t count : {10, 32, 33, 40, 2000}) {
    EXPECT_EQ(compare_with_nlohmann(object_text(count, 3)), "") << count << " keys";
  }
  // 200 of the keys are repeated, and the size must still be 200,000 because a repeat replaces the
  // value and adds no member.
  const std::string large = object_text(200'000, 1000);
  const std::optional<Json> parsed = parse_plain_json(large);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 200'000u);
  EXPECT_EQ((*parsed)["k1000"], "again");
  EXPECT_EQ((*parsed)["k1001"], 1001);
  // The repeated k1000 takes the later value but keeps the place of its first appearance.
  EXPECT_EQ(std::next(parsed->begin(), 1000).key(), "k1000");
}

TEST(PlainJson, NestingDeeperThanTheCapIsUnreadable) {
  // nested(2) is "[[]]". Without an explicit cap, 256 levels are accepted and 257 refused.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_plain_json(nested(256)));
  EXPECT_FALSE(parse_plain_json(nested(257)));
  auto passes = [](const std::string& text) {
    PlainJsonCursor json(text);
    return json.read_document([&] { return json.skip(); });
  };
  // The surrounding object is a level of its own: 1 + 255 reaches the cap and 1 + 256 exceeds it.
  EXPECT_TRUE(passes("{\"a\":" + nested(255) + "}"));
  EXPECT_FALSE(passes("{\"a\":" + nested(256) + "}"));
  // Scalars add no level. The two objects use up a cap of 2, so the number 1 is accepted and the
  // array around it is not.
  EXPECT_TRUE(parse_plain_json(R"({"a":{"b":1}})", 2));
  EXPECT_FALSE(parse_plain_json(R"({"a":{"b":[1]}})", 2));
  // Far deeper than any stack: refused at the cap, without recursing further.
  EXPECT_FALSE(parse_plain_json("{\"error\":" + nested(200000) + "}"));
}

TEST(PlainJsonCursor, ReadsTheMembersItIsAskedFor) {
  // Keys are decoded; a repeated key is met each time, in document order.
  const std::string text = R"({"a":1,"\u0062":{"c":"x\ty"},"a":[true,null],"d":"\u4e2d"})";
  PlainJsonCursor json(text);
  std::vector<std::string> seen;
  std::string c;
  ASSERT_TRUE(json.read_document([&] {
    // The callback has to deal with the value behind each key, by skipping or reading it, and its
    // result carries a failure up to read_document().
    return json.read_object([&](std::string_view key) {
      seen.emplace_back(key);
      if (key != "b") return json.skip();
      // The inner key is ignored because that object has a single member; a second string member
      // would overwrite c.
      return json.read_object([&](std::string_view) { return json.read_string(c); });
    });
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a", "d"}));
  EXPECT_EQ(c, "x\ty");

  // A read of the wrong kind fails; read_string_or_none passes over it.
  PlainJsonCursor number("5");
  std::string text_out;
  EXPECT_FALSE(number.read_string(text_out));
  PlainJsonCursor other("[5]");
  // Starts out filled, so the final check shows that a value of another kind clears it and does
  // not just leave it alone.
  std::optional<std::string> none = "stale";
  EXPECT_TRUE(other.read_document(
      [&] { return other.read_array([&](std::size_t) { return other.read_string_or_none(none); }); }));
  EXPECT_FALSE(none);
}

TEST(PlainJsonCursor, CapturedValues) {
  struct Case {
    std::string value;
    JsonKind kind;
    std::string text;                      // decoded, for strings
    std::optional<std::uint64_t> integer;  // as a non-negative integer
    std::string tree;                      // compact, as parse_plain_json reads it
  };
  // An integer has to be written as one: 1.0 and 1e2 are whole numbers but give none, while -0
  // counts as 0. A value past 64 bits gives none too and becomes a double in the tree. For the
  // repeated key b, the tree keeps the first position with the last value, 3.
  const Case cases[] = {
      {R"("plain")", JsonKind::String, "plain", std::nullopt, R"("plain")"},
      {R"("a\"b\\c\u00e9\ud83d\ude00")", JsonKind::String, "a\"b\\c\u00e9\U0001F600", std::nullopt,
       "\"a\\\"b\\\\c\u00e9\U0001F600\""},
      {"0", JsonKind::Number, "", 0, "0"},
      {"-0", JsonKind::Number, "", 0, "0"},
      {"-1", JsonKind::Number, "", std::nullopt, "-1"},
      {"1.0", JsonKind::Number, "", std::nullopt, "1.0"},
      {"1e2", JsonKind::Number, "", std::nullopt, "100.0"},
      {"18446744073709551615", JsonKind::Number, "", 18446744073709551615ULL, "18446744073709551615"},
      {"18446744073709551616", JsonKind::Number, "", std::nullopt, "1.8446744073709552e+19"},
      {R"({"b":1,"a":2,"b":3})", JsonKind::Object, "", std::nullopt, R"({"b":3,"a":2})"},
      {"[null,false]", JsonKind::Array, "", std::nullopt, "[null,false]"},
  };
  for (const auto& c : cases) {
    // The spaces around the value must stay out of the captured span, whose bytes are compared
    // exactly.
    const std::string text = "[ " + c.value + " ]";
    PlainJsonCursor json(text);
    JsonSpan span;
    ASSERT_TRUE(json.read_document([&] { return json.read_array([&](std::size_t) { return json.capture(span); }); }))
        << c.value;
    EXPECT_EQ(span.bytes, c.value);
    EXPECT_EQ(span.kind, c.kind) << c.value;
    EXPECT_EQ(span.text(), c.text) << c.value;
    EXPECT_EQ(span.non_negative_integer(), c.integer) << c.value;
    EXPECT_EQ(span.tree().dump(), c.tree) << c.value;
  }
}

}  // namespace
}  // namespace quarnelle
