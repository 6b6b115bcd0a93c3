// The forms derived from one field table agree with each other and with the
// readers they stand for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

// Holds a member for each way of presence the table can express: two plain required values, two
// optionals that differ only in their table entry, and two members that fall back to a default.
struct Sample {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> cover_path;
  std::optional<std::int64_t> product_id;
  std::vector<std::string> tags;
  bool pinned = false;
};

}  // namespace

// A specialisation has to stand in a namespace that encloses the primary template, so the unnamed
// namespace is closed before it and opened again after it.
template <>
struct RecordFields<Sample> {
  static constexpr std::string_view name = "Sample";
  static constexpr ArrayForm array_form = ArrayForm::full;
  // This order is both the member order of the written JSON and the element order of the array
  // form. An empty cover_path is written as null, while an empty product_id leaves no member at
  // all; in the array form both still take a place.
  static constexpr auto fields = std::tuple{
      field("id", &Sample::id),
      field("title", &Sample::title),
      field("cover_path", &Sample::cover_path),
      field("product_id", &Sample::product_id).omitted_when_absent(),
      field("tags", &Sample::tags).defaulted(),
      field("pinned", &Sample::pinned).defaulted(),
  };
};

namespace {

using nlohmann::ordered_json;

std::string tree_text(const Sample& sample) {
  ordered_json tree;
  write_record_json(tree, sample);
  return tree.dump();
}

std::string text_form(const Sample& sample) {
  JsonTextWriter out;
  write_record_text(out, sample);
  return std::move(out).text();
}

TEST(RecordFields, TreeAndTextWriteTheSameMembersInTableOrder) {
  Sample bare;
  bare.id = 7;
  bare.title = "第一卷";
  Sample full{.id = 8, .title = "t\"q", .cover_path = "a/b.png", .product_id = 3, .tags = {"x", "y"}, .pinned = true};
  EXPECT_EQ(tree_text(bare), R"({"id":7,"title":"第一卷","cover_path":null,"tags":[],"pinned":false})");
  EXPECT_EQ(tree_text(full),
            R"({"id":8,"title":"t\"q","cover_path":"a/b.png","product_id":3,"tags":["x","y"],"pinned":true})");
  EXPECT_EQ(text_form(bare), tree_text(bare));
  EXPECT_EQ(text_form(full), tree_text(full));
}

TEST(RecordFields, StrictReaderFollowsPresence) {
  struct Case {
    const char* json;
    std::string error;  // empty: read
  };
  // Optional and defaulted members may be missing, but a defaulted one that is present must have
  // the right type, as "tags":"x" shows. The array form has no such leniency: all six places must
  // be there.
  const Case cases[] = {
      {R"({"id":1,"title":"a"})", ""},
      {R"({"title":"a"})", "missing field \"id\""},
      {R"({"id":1,"title":"a","tags":"x"})", "invalid type: string \"x\", expected an array"},
      {R"([1,"a",null,null,["t"],true])", ""},
      {R"([1,"a"])", "invalid length 2, expected struct Sample with 6 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample"},
  };
  for (const Case& c : cases) {
    auto read = read_record_fields<Sample>(ordered_json::parse(c.json));
    // A successful read counts as the empty string, so one comparison covers both outcomes and an
    // unexpected error shows its text.
    EXPECT_EQ(read ? std::string() : read.error(), c.error) << c.json;
  }
  auto read = read_record_fields<Sample>(ordered_json::parse(R"({"id":1,"title":"a","product_id":4,"pinned":true})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->product_id, 4);
  EXPECT_TRUE(read->pinned);
  EXPECT_FALSE(read->cover_path);
}

}  // namespace
}  // namespace quarnelle
