// The JSON text writer against the library's own writer: the same text for
// the same values, and no text for what the library cannot write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_text_writer.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
std::string written(const T& value) {
  JsonTextWriter out;
  out.value(value);
  EXPECT_FALSE(out.failed());
  return out.text();
}

TEST(JsonTextWriter, TextsAreEscapedAsTheLibraryEscapesThem) {
  const std::string texts[] = {
      "", "plain", "中文，标点。", "\xF0\x9F\x98\x80 emoji", "quote \" backslash \\ slash /",
      "\b\t\n\f\r", std::string("nul \0 end", 9), "\x01\x1f\x7f", "\xC2\xA0\xE2\x80\xA8\xEF\xBB\xBF",
  };
  for (const auto& text : texts) EXPECT_EQ(written(text), Json(text).dump()) << text;
}

// Plain stretches are skipped eight bytes at a time: a byte to escape, a
// character and a broken sequence must be found at every place in a word.
TEST(JsonTextWriter, SpecialBytesAreFoundAtEveryPlaceOfALongText) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123";
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "中", "\xC2\xA0",
                                  "\xF0\x9F\x98\x80", " ", "~"};
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    for (const auto& special : specials) {
      std::string text = plain;
      text.insert(at, special);
      EXPECT_EQ(written(text), Json(text).dump()) << at;
      text.insert(at, special + special);  // runs of specials, and specials after one
      EXPECT_EQ(written(text), Json(text).dump()) << at;
    }
    for (const std::string broken : {"\xff", "\xE4\xBD", "\xC0\xAF", "\x80"}) {
      std::string text = plain;
      text.insert(at, broken);
      JsonTextWriter out;
      out.value(text);
      EXPECT_TRUE(out.failed()) << at;
    }
  }
}

TEST(JsonTextWriter, NumbersAreWrittenAsTheLibraryWritesThem) {
  // Whole numbers on both sides of fifteen digits, where the library turns to
  // the exponent form.
  const double doubles[] = {0.0, -0.0, 0.5, 1.0, -1.0, 1200.0, -37.0, 1e14, 999999999999999.0, 1e15, -1e15,
                            1e16, 123456789012345678.0, 9007199254740993.0, 0.35, 1.0 / 3, 3.14159, 1e20, 1e21,
                            1e-7, -2.5e-300,
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (double number : doubles) EXPECT_EQ(written(number), Json(number).dump()) << number;
  const std::int64_t integers[] = {0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t number : integers) EXPECT_EQ(written(number), Json(number).dump());
  EXPECT_EQ(written(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(JsonTextWriter, ObjectsArraysAndAbsentValues) {
  JsonTextWriter out;
  const std::vector<int> ids = {1, 2};
  out.array(ids, [](JsonTextWriter& writer, int id) {
    auto item = writer.object();
    item.add("id", id)
        .add("cover", id == 1 ? std::optional<std::string>("a.png") : std::nullopt)
        .add_if_present("product_id", id == 2 ? std::optional<std::int64_t>(7) : std::nullopt)
        .add("flag", id == 1);
  });
  EXPECT_FALSE(out.failed());
  EXPECT_EQ(out.text(), R"([{"id":1,"cover":"a.png","flag":true},{"id":2,"cover":null,"product_id":7,"flag":false}])");
  JsonTextWriter empty;
  empty.array(std::vector<int>{}, [](JsonTextWriter&, int) {});
  EXPECT_EQ(empty.text(), "[]");
}

TEST(JsonTextWriter, TextThatIsNotUtf8CannotBeWritten) {
  for (const std::string text : {"\xff", "ok \xE4\xBD", "\xED\xA0\x80", "\xC0\xAF"}) {
    JsonTextWriter out;
    out.value(text);
    EXPECT_TRUE(out.failed()) << text;
    EXPECT_THROW((void)Json(text).dump(), nlohmann::json::type_error);
  }
}

}  // namespace
}  // namespace quarnelle
