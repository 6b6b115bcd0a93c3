// The JSON record decoding kit on its own, with no command around it: the
// detail texts its callers wrap, text-valued enumerations, and records.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/json_decode/record_reader.h"
#include "shared/json_decode/value_decoders.h"

namespace quarnelle {

enum class Shade { Light, Dark, System };

// The unnamed tag carries no data. It selects this overload by type, since C++ cannot overload on
// the return type alone.
DecodeResult<Shade> decode_record(const nlohmann::ordered_json& value, RecordTag<Shade>) {
  // The phrase "a shade" ends the message for a value that is not a string, as in "invalid type:
  // integer `1`, expected a shade". Spelling is matched by case, so "Dark" is refused, and the
  // message lists the choices in the order given here.
  return decode_text_variant<Shade>(value, "a shade",
                                    {{"light", Shade::Light}, {"dark", Shade::Dark}, {"system", Shade::System}});
}

struct Palette {
  std::string name;
  // Stays in place when the member is absent, because the reader then leaves the field alone.
  Shade shade = Shade::System;
  // An absent or null member leaves this empty, which is not the same as an empty list.
  std::optional<std::vector<std::int64_t>> sizes;
};

DecodeResult<Palette> decode_record(const nlohmann::ordered_json& value, RecordTag<Palette>) {
  // The reader keeps any error to itself, so the calls below need no checks and finish() returns
  // either the error or the record. For an array the caller gets the type error, not the missing
  // "name" that would follow from it.
  RecordReader reader(value, "Palette");
  Palette palette;
  reader.required("name", palette.name);
  // "defaulted" and "optional" both accept an absent member but differ on null: here null is an
  // error, while for "sizes" it means no value.
  reader.defaulted("shade", palette.shade);
  reader.optional("sizes", palette.sizes);
  return reader.finish(std::move(palette));
}

// A record that may also come as the array of its fields.
struct Pair {
  std::int64_t id = 0;
  std::optional<std::string> label;
};

DecodeResult<Pair> decode_record(const nlohmann::ordered_json& value, RecordTag<Pair>) {
  // Naming the fields is what permits the array form, and their order gives the positions: [7,
  // "x"] reads as id 7 and label "x". Reordering the list would change what existing arrays mean.
  RecordReader reader(value, "Pair", {"id", "label"});
  Pair pair;
  reader.required("id", pair.id);
  reader.optional("label", pair.label);
  return reader.finish(std::move(pair));
}

namespace {

using Json = nlohmann::ordered_json;

TEST(JsonDecode, UnknownVariantNamesTheChoicesAsOneTwoOrMany) {
  EXPECT_EQ(unknown_variant_detail("x", {"file"}), "unknown variant `x`, expected `file`");
  EXPECT_EQ(unknown_variant_detail("x", {"file", "folder"}), "unknown variant `x`, expected `file` or `folder`");
  // An empty name is still put between backquotes, so the message shows that something was empty.
  EXPECT_EQ(unknown_variant_detail("", {"a", "b", "c"}), "unknown variant ``, expected one of `a`, `b`, `c`");
}

TEST(JsonDecode, RecordsAndTheirMembers) {
  struct Case {
    const char* label;
    Json value;
    std::string error;  // empty: decodes
  };
  // The JSON library turns a braced list into an object when each item is a pair that starts with
  // a string, and into an array otherwise. That is why {1, 2} and {1, "2"} are arrays here while
  // the lists around them are objects.
  const Case cases[] = {
      {"all members", {{"name", "夜"}, {"shade", "dark"}, {"sizes", {1, 2}}}, ""},
      {"defaults", {{"name", "夜"}}, ""},
      {"null optional", {{"name", "夜"}, {"sizes", nullptr}}, ""},
      {"not an object", Json::array(), "invalid type: array, expected struct Palette"},
      {"missing member", {{"shade", "dark"}}, "missing field \"name\""},
      {"enum of the wrong type", {{"name", "夜"}, {"shade", 1}}, "invalid type: integer `1`, expected a shade"},
      {"enum spelled otherwise", {{"name", "夜"}, {"shade", "Dark"}},
       "unknown variant `Dark`, expected one of `light`, `dark`, `system`"},
      {"null for a defaulted member", {{"name", "夜"}, {"shade", nullptr}},
       "invalid type: null, expected a shade"},
      {"wrong element", {{"name", "夜"}, {"sizes", {1, "2"}}}, "invalid type: string \"2\", expected i64"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_json_value<Palette>(c.value);
    if (c.error.empty()) {
      // The streamed part is evaluated just when the expectation fails, so error() is not called
      // on a decoded value.
      EXPECT_TRUE(decoded.has_value()) << c.label << ": " << decoded.error();
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.label;
      EXPECT_EQ(decoded.error(), c.error) << c.label;
    }
  }
  // The table shows whether a record decodes; the values it ends up with are checked from here on.
  auto full = decode_json_value<Palette>(Json{{"name", "夜"}, {"shade", "dark"}, {"sizes", {1, 2}}});
  EXPECT_EQ(full->shade, Shade::Dark);
  EXPECT_EQ(full->sizes, (std::vector<std::int64_t>{1, 2}));
  auto bare = decode_json_value<Palette>(Json{{"name", "夜"}});
  EXPECT_EQ(bare->shade, Shade::System);
  EXPECT_FALSE(bare->sizes.has_value());
}

TEST(JsonDecode, ListsOfRecordsStopAtTheFirstBadOne) {
  // The unknown key "nam" is not what gets reported, the absent "name" is. The text holds no
  // position in the list, so a caller cannot learn from it which record failed.
  auto decoded = decode_json_value<std::vector<Palette>>(Json::parse(R"([{"name":"a"},{"nam":"b"},{"x":1}])"));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), "missing field \"name\"");
}

TEST(JsonDecode, ArrayFormOfARecordHoldsExactlyItsFieldsInOrder) {
  struct Case {
    Json value;
    std::string error;  // empty: decodes as id 7
  };
  // In the array form an optional field may be null but must still take its place: [7, null]
  // decodes, [7] fails with length 1. In the object form unknown members such as "other" are
  // ignored.
  const Case cases[] = {
      {Json::parse(R"([7, "x"])"), ""},
      {Json::parse(R"([7, null])"), ""},
      {Json::parse(R"({"label":"x","id":7,"other":[1]})"), ""},
      {Json::parse(R"([7])"), "invalid length 1, expected struct Pair with 2 elements"},
      {Json::parse(R"([7, "x", 3])"), "invalid length 3, expected struct Pair with 2 elements"},
      {Json::parse(R"([null, "x"])"), "invalid type: null, expected i64"},
      {Json::parse(R"(["7", "x"])"), "invalid type: string \"7\", expected i64"},
      {Json::parse(R"("7")"), "invalid type: string \"7\", expected struct Pair"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_json_value<Pair>(c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded.has_value()) << c.value.dump() << ": " << decoded.error();
      EXPECT_EQ(decoded->id, 7);
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.value.dump();
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
  // Records that name no field order keep refusing arrays.
  EXPECT_FALSE(decode_json_value<Palette>(Json::parse(R"(["夜"])")).has_value());
}

}  // namespace
}  // namespace quarnelle
