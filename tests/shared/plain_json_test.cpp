// The plain JSON reader against nlohmann's own parser: the same verdict and
// the same value (types, member order, numbers) on edge cases and on a
// mutation fuzz run, and the nesting cap.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "shared/plain_json.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;

// Same type at every level, same member order, bit-equal numbers.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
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
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: return a == b;
  }
}

// Empty text when both readers agree, else what differs.
std::string compare_with_nlohmann(const std::string& text) {
  Json expected = Json::parse(text, nullptr, false);
  auto actual = parse_plain_json(text, 100000);
  if (expected.is_discarded() != !actual.has_value())
    return expected.is_discarded() ? "accepted what nlohmann refuses" : "refused what nlohmann accepts";
  if (actual && !same(*actual, expected)) return "different value: " + actual->dump() + " vs " + expected.dump();
  return {};
}

TEST(PlainJson, ReadsWhatNlohmannReads) {
  const std::string cases[] = {
      "", " ", "\0", "null", "true", "false", "tru", "nul", "truex", "  [1, 2 ,3 ] \r\n\t",
      R"({"b":1,"a":2})", R"({"a":1,"a":[2],"b":3,"a":"x"})", R"({"":{}})", "{,}", "[1,]", "[,1]", R"({"a" 1})",
      R"({"a":1,})", R"({1:2})", "[1 2]", "{}{}", "[]]", "[[]", "\xEF\xBB\xBF{}", "\xEF\xBB{}", " \xEF\xBB\xBF{}",
      std::string("{}\0trailing", 11), std::string("[1,\0]", 5), std::string("\"a\0b\"", 5),
      "0", "-0", "-", "01", "-01", "1.", ".5", "1.5", "1e5", "1E+5", "1e-5", "1e", "1e+", "-1.0e-0", "1.5e400",
      "-1e400", "1e-400", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "9223372036854775808", "123456789012345678901234567890", "0.1", "3.0",
      R"("plain")", R"("esc \" \\ \/ \b \f \n \r \t")", R"("\u0041\u00e9\u4e2d\uD83D\uDE00")", R"("\u0000")",
      R"("\uD83D")", R"("\uDE00")", R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\u12")", R"("\x")", "\"tab\there\"",
      "\"\x7f\"", "\"中文\"", "\"\xC3\x28\"", "\"\xE0\x80\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
      "\"\xF0\x9F\x98\x80\"", "\"\xC2\"", "\"unterminated", "'single'", "[true,false,null,{\"k\":[{}]}]",
      R"({"choices":[{"index":0,"delta":{"content":"你好"},"finish_reason":null}],"created":1700000000})",
  };
  for (const auto& text : cases) EXPECT_EQ(compare_with_nlohmann(text), "") << '[' << text << ']';
}

TEST(PlainJson, MutationFuzzAgreesWithNlohmann) {
  std::mt19937_64 random(424242);
  const std::string seeds[] = {
      R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"m","choices":[{"index":0,"delta":{"content":"夜色\n渐深\"\\u4e2d"},"finish_reason":null}],"usage":{"prompt_tokens":9,"completion_tokens":-1,"x":1.25e3}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"q\":[1,2.5,-0,true,null]}"}})",
      R"([{"a":{"a":{"a":[[],{},"\uD83D\uDE00",18446744073709551615,-9223372036854775808]}}},0.000001,1E-7])",
  };
  const std::string alphabet = "{}[]\":,\\-+.0123456789eEtrufalsn \t\r\n\x01\x7f\xC3\xA9\xE4\xBD\xA0\xF0\x9F\xEF\xBB\xBF";
  int disagreements = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[random() % std::size(seeds)];
    int mutations = 1 + static_cast<int>(random() % 6);
    for (int m = 0; m < mutations && !text.empty(); ++m) {
      std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 3); break;
        case 2: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        default: text.insert(at, 1, static_cast<char>(random() % 256)); break;
      }
    }
    auto difference = compare_with_nlohmann(text);
    if (!difference.empty() && ++disagreements <= 5) ADD_FAILURE() << difference << " on [" << text << ']';
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(PlainJson, NestingDeeperThanTheCapIsUnreadable) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_plain_json(nested(256)));
  EXPECT_FALSE(parse_plain_json(nested(257)));
  EXPECT_TRUE(parse_plain_json(R"({"a":{"b":1}})", 2));
  EXPECT_FALSE(parse_plain_json(R"({"a":{"b":[1]}})", 2));
  // Far deeper than any stack: refused at the cap, without recursing further.
  EXPECT_FALSE(parse_plain_json("{\"error\":" + nested(200000) + "}"));
}

}  // namespace
}  // namespace quarnelle
