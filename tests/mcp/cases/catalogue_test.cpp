// The tool catalogue as a client sees it: tools/list, the input schemas and the
// initialize result.
#include <gtest/gtest.h>

#include <set>

#include "catalogue/catalogue.h"
#include "catalogue/record_schema.h"
#include "catalogue/server_info.h"
#include "server/request_handler.h"

namespace quarnelle::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The tools/list result as it goes out, members in their written order.
ordered_json listed_tools() {
  // The handler answers this method with JSON text that is already serialized, so it is parsed
  // again here. std::get throws if the outcome holds another alternative, such as an error, and
  // at() throws if "tools" is missing.
  auto outcome = handle_request("tools/list", json::object());
  return ordered_json::parse(std::get<SerializedResult>(outcome).json).at("tools");
}

// The result points into tools, so the caller must keep that value alive for as long as the
// reference is used. Passing a temporary works only within a single expression.
const ordered_json& schema_of(const ordered_json& tools, const std::string& name) {
  for (const auto& tool : tools) {
    if (tool["name"] == name) return tool["inputSchema"];
  }
  // Throwing fails the test with the tool's name, and there is no schema a reference could be
  // returned to.
  throw std::runtime_error("no tool " + name);
}

// Gives the members in the order they were written, since ordered_json does not sort them.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Every object of a schema, at every depth, lists its members in byte order.
void expect_sorted_objects(const ordered_json& value, const std::string& where) {
  // The path in the failure message grows by one key per level, while array elements keep the path
  // of their array. In byte order "$" comes before the letters, which puts "$defs" and "$schema"
  // ahead of the other members.
  if (value.is_object()) {
    auto keys = keys_of(value);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << where;
    for (const auto& [key, member] : value.items()) expect_sorted_objects(member, where + "/" + key);
  } else if (value.is_array()) {
    for (const auto& element : value) expect_sorted_objects(element, where);
  }
}

// Compares what goes out with the catalogue it is built from, then pins a few names by position. A
// new tool that sorts before ai_generate_character or after upsert_product changes these
// expectations.
TEST(ToolListing, ListsEveryToolOfTheCatalogueSortedByName) {
  const ordered_json tools = listed_tools();
  const std::size_t catalogued = Catalogue::instance().tools().size();
  ASSERT_EQ(tools.size(), catalogued);
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    // Compares the order of the members as well, so a missing, extra or moved member fails here.
    EXPECT_EQ(keys_of(tool), (std::vector<std::string>{"name", "description", "inputSchema", "annotations"}));
    names.push_back(tool["name"]);
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Needed besides the sort check, because a sorted list may still hold the same name twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), catalogued);
  EXPECT_EQ(names[0], "ai_check_consistency");
  EXPECT_EQ(names[1], "ai_extract_settings");
  EXPECT_EQ(names[2], "ai_generate_character");
  EXPECT_EQ(names.back(), "upsert_product");
  for (const auto& name : names) {
    // Names may have at most 28 characters, from lower-case letters and underscores only; digits
    // and hyphens are refused.
    EXPECT_LE(name.size(), 28u) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
  }
}

// The hints say what a tool does: what a read-only token may call only
// reads; a tool that may replace or remove what a person had is destructive,
// one that only adds is not; a repeat of a replacing tool changes nothing
// more; the tools that ask an AI vendor reach the open world.
TEST(ToolListing, EachToolCarriesItsHintsForClients) {
  std::size_t read_only = 0;
  std::size_t destructive = 0;
  for (const auto& tool : listed_tools()) {
    const ordered_json& hints = tool["annotations"];
    // All four hints must be written out for each tool, so a client never has to fall back on a
    // default.
    EXPECT_EQ(keys_of(hints),
              (std::vector<std::string>{"readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}))
        << tool["name"];
    // A tool that only reads cannot be destructive, and repeating it must change nothing, so the
    // first hint fixes the next two. openWorldHint is left free here.
    if (hints["readOnlyHint"] == true) {
      ++read_only;
      EXPECT_EQ(hints["destructiveHint"], false) << tool["name"];
      EXPECT_EQ(hints["idempotentHint"], true) << tool["name"];
    }
    if (hints["destructiveHint"] == true) ++destructive;
  }
  // The totals are pinned, so a tool added to either group, or one whose hint flips, has to be
  // counted here on purpose. This also covers the tools that the table below does not name.
  EXPECT_EQ(read_only, 22u);
  EXPECT_EQ(destructive, 29u);
  struct Case {
    const char* tool;
    bool read_only;
    bool destructive;
    bool idempotent;
    bool open_world;
  };
  // The flags stand in the order read-only, destructive, idempotent, open world. They do not
  // follow from one another: restore_chapter_version is destructive yet not idempotent, and
  // ai_summarize_chapter is destructive and also reaches a vendor.
  for (const Case& hint : {
           Case{"list_projects", true, false, true, false},
           Case{"parse_storyboard_import", true, false, true, false},
           Case{"update_chapter_content", false, true, true, false},
           Case{"delete_character", false, true, true, false},
           Case{"delete_shot_image", false, true, true, false},
           Case{"restore_chapter_version", false, true, false, false},
           Case{"export_novel", false, true, true, false},
           // Only adds: a new chapter, work, shot or candidate picture.
           Case{"create_chapter", false, false, false, false},
           Case{"import_novel", false, false, false, false},
           Case{"import_shot_image", false, false, false, false},
           Case{"generate_chapter_film", false, false, false, false},
           // Asks a vendor.
           Case{"ai_review_chapter", false, false, false, true},
           Case{"extract_product_points", false, false, false, true},
           Case{"generate_shot_image", false, false, false, true},
           // Writes its summary over the stored one.
           Case{"ai_summarize_chapter", false, true, false, true},
       }) {
    // Taken from the catalogue's own definition instead of the listing. The result of find_tool is
    // dereferenced at once, so each name in the table has to be a catalogued tool.
    const ordered_json& annotations = Catalogue::instance().find_tool(hint.tool)->definition["annotations"];
    EXPECT_EQ(annotations["readOnlyHint"], hint.read_only) << hint.tool;
    EXPECT_EQ(annotations["destructiveHint"], hint.destructive) << hint.tool;
    EXPECT_EQ(annotations["idempotentHint"], hint.idempotent) << hint.tool;
    EXPECT_EQ(annotations["openWorldHint"], hint.open_world) << hint.tool;
  }
}

TEST(ToolListing, EverySchemaFollowsTheConventions) {
  // Optional properties carry a default, except these, which have none.
  const std::set<std::string> without_default{"point_id", "point_index", "specs", "points"};
  for (const auto& tool : listed_tools()) {
    const std::string name = tool["name"];
    const ordered_json& schema = tool["inputSchema"];
    // Covers the whole tree, including nested records and property schemas, while the checks below
    // look only at the root and its $defs.
    expect_sorted_objects(schema, name);
    EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema") << name;
    EXPECT_EQ(schema["type"], "object") << name;
    // The title is the name of the argument record, not of the tool, so tools that share a record
    // share the title too.
    EXPECT_EQ(schema["title"], Catalogue::instance().find_tool(name)->args->name) << name;

    // The root and each record under $defs are collected, so that one loop can apply the same
    // property rules to all of them. The pointers lead into the listing, which the outer loop
    // keeps alive.
    std::vector<const ordered_json*> objects{&schema};
    if (schema.contains("$defs")) {
      for (const auto& [def_name, def] : schema["$defs"].items()) {
        // Only the root names its record and its schema dialect; a nested record is already named
        // by its key under $defs.
        EXPECT_FALSE(def.contains("title")) << name << " " << def_name;
        EXPECT_FALSE(def.contains("$schema")) << name << " " << def_name;
        objects.push_back(&def);
      }
    }
    for (const ordered_json* object : objects) {
      // A record with only optional members has no "required" at all, so a missing list is read as
      // an empty one.
      const json required = object->value("required", json::array());
      // A tool without arguments has no "properties" member and nothing to check.
      if (!object->contains("properties")) continue;
      for (const auto& [property, property_schema] : (*object)["properties"].items()) {
        EXPECT_FALSE(property_schema.contains("title")) << name << "." << property;
        const bool is_required = std::find(required.begin(), required.end(), property) != required.end();
        if (is_required) {
          // A default on a required property would contradict the demand that the caller sends it.
          EXPECT_FALSE(property_schema.contains("default")) << name << "." << property;
        } else {
          // Checked in both directions: an optional property outside the set must have a default,
          // and one in the set must not. So voice_id carries "", while specs carries none.
          EXPECT_EQ(property_schema.contains("default"), !without_default.contains(property))
              << name << "." << property;
        }
      }
    }
  }
}

// One tool with the complete schema text it must be listed with.
struct ExactSchemaCase {
  const char* tool;
  const char* schema;  // compact JSON, members in the order they are written
};

// Empty on purpose: it only ties the test below to its parameter type, so each case runs and fails
// as a test of its own.
class ExactSchema : public ::testing::TestWithParam<ExactSchemaCase> {};

TEST_P(ExactSchema, IsWrittenExactly) {
  // Compares the compact text, so the order of members, the wording of descriptions and the number
  // limits all count. The temporary listing lives until the end of the statement, long enough for
  // dump() to make its own string.
  EXPECT_EQ(schema_of(listed_tools(), GetParam().tool).dump(), GetParam().schema);
}

// Between them the cases pin the different shapes a record can take. No arguments gives no
// "properties". A plain id is bounded by the signed 64-bit range. An optional number such as
// settings_budget has the type pair integer and null, a null default and unsigned 32-bit limits.
// voice_id shows an optional string, get_product a record that refuses unknown members, and
// reorder_storyboard_shots an array of ids.
INSTANTIATE_TEST_SUITE_P(
    Records, ExactSchema,
    ::testing::Values(
        ExactSchemaCase{
            "list_projects",
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"NoArgs","type":"object"})"},
        ExactSchemaCase{"get_chapter", R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"chapter_id":{"description":"章节 id（从 list_projects → build_story_context 或 get_chapter 列表里拿到的章节主键）。","maximum":9223372036854775807,"minimum":-9223372036854775808,"type":"integer"}},"required":["chapter_id"],"title":"GetChapterArgs","type":"object"})"}, ExactSchemaCase{"delete_chapter", R"({"$schema":"https://json-schema.org/draft/2020-12/schema","description":"仅一个实体 id（各 delete_* 复用）。","properties":{"id":{"description":"目标实体 id。","maximum":9223372036854775807,"minimum":-9223372036854775808,"type":"integer"}},"required":["id"],"title":"IdArgs","type":"object"})"}, ExactSchemaCase{"build_story_context", R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"chapter_id":{"default":null,"description":"可选：当前正在写的章节 id。给了就会把\"本章之前的前文脉络 + 本章大纲\"一起拼进来。","maximum":9223372036854775807,"minimum":-9223372036854775808,"type":["integer","null"]},"include_preceding":{"default":null,"description":"可选：是否纳入前文（默认 true）。","type":["boolean","null"]},"project_id":{"description":"作品 id（必填）。用 list_projects 拿。","maximum":9223372036854775807,"minimum":-9223372036854775808,"type":"integer"},"settings_budget":{"default":null,"description":"可选：设定集每类条数上限（默认 12）。","maximum":4294967295,"minimum":0,"type":["integer","null"]}},"required":["project_id"],"title":"BuildContextArgs","type":"object"})"}, ExactSchemaCase{"set_character_voice", R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"character_id":{"description":"角色 id。","maximum":9223372036854775807,"minimum":-9223372036854775808,"type":"integer"},"voice_id":{"default":"","description":"配音音色 id（空串 = 走全局默认音色）。","type":"string"}},"required":["character_id"],"title":"SetCharacterVoiceArgs","type":"object"})"},
        ExactSchemaCase{
            "recommend_character_voice",
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","description":"仅角色 id（recommend_character_voice 复用）。","properties":{"character_id":{"description":"角色 id。","maximum":9223372036854775807,"minimum":-9223372036854775808,"type":"integer"}},"required":["character_id"],"title":"CharacterIdArgs","type":"object"})"},
        ExactSchemaCase{
            "get_product",
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","additionalProperties":false,"properties":{"product_id":{"description":"商品 id（用 list_products 拿）。","maximum":9223372036854775807,"minimum":-9223372036854775808,"type":"integer"}},"required":["product_id"],"title":"ProductIdArgs","type":"object"})"},
        ExactSchemaCase{
            "reorder_storyboard_shots",
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"chapter_id":{"description":"章节 id。","maximum":9223372036854775807,"minimum":-9223372036854775808,"type":"integer"},"ids":{"description":"分镜 id 按目标顺序排列。","items":{"maximum":9223372036854775807,"minimum":-9223372036854775808,"type":"integer"},"type":"array"}},"required":["chapter_id","ids"],"title":"ReorderShotsArgs","type":"object"})"}));

// The two orders serve as a check on each other: create_timeline lists event first among its
// properties but last in "required", after project_id and time_label. Sorting "required" as well
// would break this.
TEST(ToolListing, PropertiesAreSortedWhileRequiredKeepsDeclarationOrder) {
  const ordered_json tools = listed_tools();
  const ordered_json& timeline = schema_of(tools, "create_timeline");
  EXPECT_EQ(keys_of(timeline["properties"]),
            (std::vector<std::string>{"event", "order_index", "project_id", "related_chapter_id", "time_label"}));
  EXPECT_EQ(timeline["required"], json({"project_id", "time_label", "event"}));

  const ordered_json& novel = schema_of(tools, "export_novel");
  EXPECT_EQ(keys_of(novel["properties"]),
            (std::vector<std::string>{"append_word_count", "dest", "format", "normalize_titles", "overwrite",
                                      "project_id", "strip_ai_marks"}));
  EXPECT_EQ(novel["required"], json({"project_id", "format", "dest"}));

  // When no member is required, the key is left out instead of being written as an empty array.
  EXPECT_FALSE(schema_of(tools, "ai_suggest_topics").contains("required"));
  EXPECT_FALSE(schema_of(tools, "create_project").contains("required"));
  EXPECT_EQ(keys_of(schema_of(tools, "generate_chapter_audios")["properties"]),
            (std::vector<std::string>{"allow_unconfigured", "chapter_id", "overwrite"}));
}

// A record used inside another one is written once under $defs and referred to by $ref, instead of
// being repeated in place.
TEST(ToolListing, NestedRecordsSitUnderDefs) {
  const ordered_json tools = listed_tools();

  const ordered_json& upsert = schema_of(tools, "upsert_product");
  EXPECT_FALSE(upsert.contains("required"));
  EXPECT_EQ(upsert["additionalProperties"], false);
  // specs may be null and has no default, in line with the exceptions in the conventions test. Its
  // description says that a list which is passed replaces the stored one, so leaving it out has to
  // remain distinguishable.
  EXPECT_EQ(
      upsert["properties"]["specs"].dump(),
      R"({"description":"商品参数键值对（整体替换：传了就以传入的为准）。","items":{"$ref":"#/$defs/ProductSpecArg"},"type":["array","null"]})");
  EXPECT_EQ(keys_of(upsert["$defs"]), (std::vector<std::string>{"ProductPointArg", "ProductSpecArg"}));
  EXPECT_EQ(
      upsert["$defs"]["ProductSpecArg"].dump(),
      R"({"additionalProperties":false,"properties":{"key":{"description":"参数名，如 “容量”。","type":"string"},"value":{"description":"参数值，如 “50ml”。","type":"string"}},"required":["key","value"],"type":"object"})");
  EXPECT_EQ(keys_of(upsert["$defs"]["ProductPointArg"]["properties"]),
            (std::vector<std::string>{"enabled", "evidence", "id", "kind", "order_index", "text"}));
  // Only the text of a point is required; the other five members, the id among them, may be left
  // out.
  EXPECT_EQ(upsert["$defs"]["ProductPointArg"]["required"], json({"text"}));

  // The draft record differs from the product records in two ways: none of its members is
  // required, and it does not declare additionalProperties, so the schema does not forbid unknown
  // members.
  const ordered_json& save = schema_of(tools, "save_storyboard_from_draft");
  EXPECT_EQ(save["properties"]["drafts"]["items"].dump(), R"({"$ref":"#/$defs/ShotDraftArg"})");
  const ordered_json& draft = save["$defs"]["ShotDraftArg"];
  EXPECT_FALSE(draft.contains("required"));
  EXPECT_FALSE(draft.contains("additionalProperties"));
  // Pinned because, as the description checked below says, a field missing from this record is
  // dropped without notice on saving. A new draft field has to raise this number.
  EXPECT_EQ(draft["properties"].size(), 20u);
  EXPECT_EQ(draft["properties"]["scene"].dump(), R"({"default":"","type":"string"})");
  EXPECT_EQ(draft["properties"]["characters"].dump(),
            R"({"default":[],"description":"出场角色名。","items":{"type":"string"},"type":"array"})");
  // Optional without a default, unlike scene and characters above, which default to an empty
  // string and an empty list.
  EXPECT_FALSE(draft["properties"]["point_id"].contains("default"));
  EXPECT_EQ(draft["description"],
            "单条分镜草稿（save_storyboard_from_draft 的 drafts 数组项）。\n"
            "字段与主应用 `ShotDraft` 逐一对应（ai_generate_storyboard / parse_storyboard_import 的 shots 同构）；\n"
            "少一个字段，经 MCP 保存时该字段就会被静默丢掉，所以新增字段要两边一起加。");

  const ordered_json& parse = schema_of(tools, "parse_storyboard_import");
  // The whole map may be left out or null, but an item that is given must name its header.
  EXPECT_EQ(parse["properties"]["column_map"]["type"], json({"array", "null"}));
  EXPECT_EQ(parse["$defs"]["ColumnMapArg"]["required"], json({"header"}));
  EXPECT_EQ(parse["$defs"]["ColumnMapArg"]["description"],
            "手动列映射的一项（parse_storyboard_import 的 column_map）。");
}

// Equality covers the title and descriptions, so tools listed together here must keep using one
// argument record. Giving one of them an argument of its own means taking it out of the list.
TEST(ToolListing, SharedRecordsGiveIdenticalSchemas) {
  const ordered_json tools = listed_tools();
  for (const char* tool : {"generate_shot_video", "generate_shot_audio"}) {
    EXPECT_EQ(schema_of(tools, tool), schema_of(tools, "list_shot_images")) << tool;
  }
  for (const char* tool : {"list_chapters", "list_characters", "list_worldbuilding", "list_timeline"}) {
    EXPECT_EQ(schema_of(tools, tool), schema_of(tools, "get_project")) << tool;
  }
}

TEST(ServerInfo, AnswersInitializeWithToolsOnlyAndTheInstructions) {
  auto outcome = handle_request("initialize", {{"protocolVersion", "2025-11-25"}});
  // This method answers with a JSON value, not with serialized text as tools/list does, so another
  // alternative is read. The copy keeps the written member order for the key check.
  const ordered_json info = std::get<ordered_json>(outcome);
  EXPECT_EQ(keys_of(info), (std::vector<std::string>{"protocolVersion", "capabilities", "serverInfo", "instructions"}));
  // An empty object under tools announces tools without further options; no other capability is
  // offered.
  EXPECT_EQ(info["capabilities"].dump(), R"({"tools":{}})");
  EXPECT_EQ(info["serverInfo"].dump(), R"({"name":"quarnelle-mcp","version":"1.2.0"})");

  const std::string instructions = info["instructions"];
  // Together with the check for a final line break this fixes the text at 67 lines, so a line lost
  // or added anywhere in the middle shows up even though only the start, the end and the headings
  // are compared.
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 67);
  EXPECT_EQ(instructions.back(), '\n');
  EXPECT_TRUE(
      instructions.starts_with("# Quarnelle MCP — 你的小说 + 漫剧创作真相源\n\n你连接到了用户本机的 **Quarnelle**"));
  EXPECT_TRUE(instructions.ends_with(
      "- 主应用没运行时工具返回「无法连接主应用」，提示用户打开 Quarnelle 桌面端即可，别反复重试。\n"));
  // The line breaks on both sides are part of the search, so a heading counts only as a whole line
  // and not as a mention within a sentence.
  for (const char* heading : {"\n## 何时主动用工具\n", "\n## 小说工作流\n", "\n## 漫剧工作流（章节 → 竖屏短剧）\n",
                              "\n## 自带内容（用户自己的分镜表 / 图 / 视频 / 配音）\n",
                              "\n## 带货（商品库 + 合规体检）\n", "\n## 关键约束\n"}) {
    EXPECT_NE(instructions.find(heading), std::string::npos) << heading;
  }
}

// A version the server knows is echoed back. Anything else gets the newest one, 2025-11-25: an
// unknown later date, a null for a request without a version, and a number, which is not read as a
// date even when its digits spell one.
TEST(ServerInfo, NegotiatesTheProtocolVersion) {
  const std::vector<std::pair<json, std::string>> cases{
      {"2024-11-05", "2024-11-05"},   {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"},   {"2099-01-01", "2025-11-25"}, {json(), "2025-11-25"},
      {json(20241105), "2025-11-25"},
  };
  for (const auto& [requested, expected] : cases) {
    EXPECT_EQ(negotiate_protocol_version(requested), expected) << requested.dump();
  }
}

}  // namespace
}  // namespace quarnelle::mcp
