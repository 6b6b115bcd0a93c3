// Answers to requests other than a successful tool call: the method table, the
// tool lookup and the argument decoding failures.
#include <gtest/gtest.h>

#include "server/request_handler.h"

namespace quarnelle::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Calls handle_request directly and checks which alternative of the returned variant comes back: a
// ProtocolError, an ordered_json result or a PendingToolCall. Two parameterised fixtures turn
// table rows into separate tests, ErrorCase rows giving a method with its params, DecodeCase rows
// giving a tool with its argument text. The two MethodTable tests loop over their cases inside one
// body instead. A PendingToolCall is only recognised by its type here and is not run, so these
// tests need no server object, and the fixtures hold no state of their own.
struct ErrorCase {
  std::string method;
  json params;
  // JSON-RPC error code: -32601 is method not found, -32602 invalid params, -32603 internal error.
  int code;
  // Compared for equality, not as a substring, so a change of wording or punctuation in the
  // handler breaks the row.
  std::string message;
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.method << " " << c.params.dump(); }

class ProtocolErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ProtocolErrors, AnswerWithCodeAndMessage) {
  const auto outcome = handle_request(GetParam().method, GetParam().params);
  // Has to be a fatal check: std::get on a variant holding another alternative throws
  // std::bad_variant_access, which would hide the real mismatch.
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(outcome));
  EXPECT_EQ(std::get<ProtocolError>(outcome).code, GetParam().code);
  EXPECT_EQ(std::get<ProtocolError>(outcome).message, GetParam().message);
}

// For an unanswered method the message is just the method name. Tool names match case-sensitively,
// so List_Projects is not found. A task member changes the answer even when it is an empty object:
// a known tool then gives -32602 with its own text, while an unknown tool gives -32603 and not
// "tool not found". The last row therefore pins which of the two checks wins. The nested braces
// build JSON objects, because nlohmann reads a list of pairs that start with strings as an object.
INSTANTIATE_TEST_SUITE_P(
    MethodsAndTools, ProtocolErrors,
    ::testing::Values(
        ErrorCase{"resources/read", json::object(), -32601, "resources/read"},
        ErrorCase{"logging/setLevel", {{"level", "info"}}, -32601, "logging/setLevel"},
        ErrorCase{"prompts/get", json::object(), -32601, "prompts/get"},
        ErrorCase{"tasks/list", json::object(), -32601, "tasks/list"},
        ErrorCase{"no/such/method", json::object(), -32601, "no/such/method"},
        ErrorCase{"tools/call", {{"name", "no_such_tool"}}, -32602, "tool not found"},
        ErrorCase{"tools/call", {{"name", "List_Projects"}}, -32602, "tool not found"},
        ErrorCase{"tools/call", {{"name", "list_projects"}, {"task", {{"ttl", 1000}}}}, -32602,
                  "Tool does not support task-based invocation"},
        ErrorCase{"tools/call", {{"name", "no_such_tool"}, {"task", json::object()}}, -32603,
                  "Task processing not implemented"}));

// Passes an empty params object to each method, so completion/complete must answer even without
// anything to complete.
TEST(MethodTable, AnswersTheFixedResults) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"ping", "{}"},
      {"prompts/list", R"({"prompts":[]})"},
      {"resources/list", R"({"resources":[]})"},
      {"resources/templates/list", R"({"resourceTemplates":[]})"},
      {"completion/complete", R"({"completion":{"values":[]}})"},
  };
  for (const auto& [method, result] : cases) {
    const auto outcome = handle_request(method, json::object());
    // A failure here ends the whole test, so the methods after the failing one are not checked;
    // the streamed name tells which one stopped it.
    ASSERT_TRUE(std::holds_alternative<ordered_json>(outcome)) << method;
    // Compares serialised text, so key order and compact spacing count as well as the values.
    EXPECT_EQ(std::get<ordered_json>(outcome).dump(), result) << method;
  }
}

// Covers three shapes of arguments: absent, null, and an object whose members the tool does not
// declare. Reaching PendingToolCall means that lookup and decoding passed; the call itself is not
// run.
TEST(MethodTable, ToolsWithoutFieldsAcceptAnyArguments) {
  for (const json& params : {json{{"name", "list_projects"}}, json{{"name", "list_projects"}, {"arguments", nullptr}},
                             json{{"name", "ffmpeg_status"}, {"arguments", {{"anything", {1, 2}}, {"x", "y"}}}}}) {
    EXPECT_TRUE(std::holds_alternative<PendingToolCall>(handle_request("tools/call", params))) << params.dump();
  }
}

// One tools/call whose tool exists but whose arguments must be refused. The arguments stay as text
// because the spelling of a number matters: 5 and 5.0 parse to different JSON number types and get
// different answers.
struct DecodeCase {
  std::string tool;
  std::string arguments;  // JSON text, parsed as the client's message would be
  std::string reason;     // after "failed to deserialize parameters: "
};

// Prints the argument text as written in the row, so a failure can be matched to its line by
// searching for it.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.tool << " " << c.arguments; }

class DecodeFailures : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFailures, AreInvalidParamsWithTheDecodersReason) {
  // json::parse throws on malformed text, so a typing mistake in a row fails as an exception here
  // and does not pass for a decoding error.
  const json params{{"name", GetParam().tool}, {"arguments", json::parse(GetParam().arguments)}};
  const auto outcome = handle_request("tools/call", params);
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(outcome));
  EXPECT_EQ(std::get<ProtocolError>(outcome).code, -32602);
  // The common prefix is added here once; rows hold just the part that differs.
  EXPECT_EQ(std::get<ProtocolError>(outcome).message, "failed to deserialize parameters: " + GetParam().reason);
}

// Wrong JSON kinds give "invalid type", while integers outside the range give "invalid value":
// 9223372036854775808 is one above the i64 maximum and 4294967296 one above that of u32. Nothing
// is converted, so the string "7" and the whole float 5.0 are both refused as integers. A
// camelCase key such as chapterId does not stand in for chapter_id, which is then reported
// missing. Test names end in the row's index, so inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Scalars, DecodeFailures,
    ::testing::Values(
        DecodeCase{"get_chapter", "{}", "missing field `chapter_id`"},
        DecodeCase{"get_chapter", R"({"chapterId": 5})", "missing field `chapter_id`"},
        DecodeCase{"delete_chapter", R"({"id": "7"})", R"(invalid type: string "7", expected i64)"},
        DecodeCase{"get_chapter", R"({"chapter_id": 5.0})", "invalid type: floating point `5.0`, expected i64"},
        DecodeCase{"get_chapter", R"({"chapter_id": 7.5})", "invalid type: floating point `7.5`, expected i64"},
        DecodeCase{"get_chapter", R"({"chapter_id": 3e0})", "invalid type: floating point `3.0`, expected i64"},
        DecodeCase{"get_chapter", R"({"chapter_id": 1e20})",
                   "invalid type: floating point `100000000000000000000.0`, expected i64"},
        DecodeCase{"get_chapter", R"({"chapter_id": 9223372036854775808})",
                   "invalid value: integer `9223372036854775808`, expected i64"},
        DecodeCase{"get_chapter", R"({"chapter_id": null})", "invalid type: null, expected i64"},
        DecodeCase{"get_chapter", R"({"chapter_id": true})", "invalid type: boolean `true`, expected i64"},
        DecodeCase{"get_chapter", R"({"chapter_id": [1]})", "invalid type: sequence, expected i64"},
        DecodeCase{"get_chapter", R"({"chapter_id": {"a": 1}})", "invalid type: map, expected i64"},
        DecodeCase{"get_chapter", R"({"chapter_id": "a\"b\\c\n"})",
                   R"(invalid type: string "a\"b\\c\n", expected i64)"},
        DecodeCase{"build_story_context", R"({"project_id": 1, "settings_budget": -1})",
                   "invalid value: integer `-1`, expected u32"},
        DecodeCase{"build_story_context", R"({"project_id": 1, "settings_budget": 4294967296})",
                   "invalid value: integer `4294967296`, expected u32"},
        DecodeCase{"ai_suggest_topics", R"({"count": 2.5})", "invalid type: floating point `2.5`, expected u32"},
        DecodeCase{"ai_suggest_topics", R"({"count": 4.0})", "invalid type: floating point `4.0`, expected u32"},
        DecodeCase{"ai_generate_outline", R"({"chapter_count": -3, "premise": "p"})",
                   "invalid value: integer `-3`, expected u32"},
        DecodeCase{"set_project_art_style", R"({"project_id": 1, "art_style": null})",
                   "invalid type: null, expected a string"},
        DecodeCase{"update_chapter_content", R"({"chapter_id": 1, "content": null})",
                   "invalid type: null, expected a string"},
        DecodeCase{"update_chapter_content", R"({"chapter_id": 1})", "missing field `content`"},
        DecodeCase{"create_character", R"({"project_id": 1, "name": "n", "traits": ["a", 1]})",
                   "invalid type: integer `1`, expected a string"},
        DecodeCase{"generate_shot_image", R"({"shot_id": 1, "set_current": "true"})",
                   R"(invalid type: string "true", expected a boolean)"},
        DecodeCase{"export_novel", R"({"project_id": 1, "format": 5, "dest": "/x.txt"})",
                   "invalid type: integer `5`, expected a string"},
        DecodeCase{"import_project_package", R"({"path": "/x.zip"})", "missing field `src`"},
        DecodeCase{"list_media_tasks_for_shot", R"({"shot_id": 1})", "missing field `kind`"},
        // Members are visited in byte order of their keys, missing fields afterwards
        // in declaration order.
        DecodeCase{"create_chapter", R"({"project_id": "x", "content": 5})",
                   "invalid type: integer `5`, expected a string"},
        DecodeCase{"ai_review_chapter", "{}", "missing field `project_id`"},
        DecodeCase{"ai_review_chapter", R"({"chapter_id": 2})", "missing field `project_id`"},
        DecodeCase{"ai_review_chapter", R"({"projectId": 1, "chapterId": 2})", "missing field `project_id`"},
        DecodeCase{"create_worldbuilding", "{}", "missing field `project_id`"}));

// Reasons for nested values carry no path or index: in the drafts row with two elements, the empty
// first draft decodes and the null characters of the second gives the error. Structs may also
// arrive as arrays in field order. A draft has 20 positions, so the "x" in position 21 is one too
// many. A column mapping must have its header, hence length 0 for an empty array, and three
// elements exceed its two.
INSTANTIATE_TEST_SUITE_P(
    Storyboard, DecodeFailures,
    ::testing::Values(
        DecodeCase{"reorder_storyboard_shots", R"({"chapter_id": 1, "ids": null})",
                   "invalid type: null, expected a sequence"},
        DecodeCase{"reorder_storyboard_shots", R"({"chapter_id": 1, "ids": ["3"]})",
                   R"(invalid type: string "3", expected i64)"},
        DecodeCase{"reorder_storyboard_shots", R"({"chapter_id": 1, "ids": [1.5]})",
                   "invalid type: floating point `1.5`, expected i64"},
        DecodeCase{"save_storyboard_from_draft", R"({"project_id": 1, "chapter_id": 2})", "missing field `drafts`"},
        DecodeCase{"save_storyboard_from_draft", R"({"project_id": 1, "chapter_id": 2, "drafts": null})",
                   "invalid type: null, expected a sequence"},
        DecodeCase{"save_storyboard_from_draft", R"({"project_id": 1, "chapter_id": 2, "drafts": [{"scene": null}]})",
                   "invalid type: null, expected a string"},
        DecodeCase{"save_storyboard_from_draft",
                   R"({"project_id": 1, "chapter_id": 2, "drafts": [{}, {"characters": null}]})",
                   "invalid type: null, expected a sequence"},
        DecodeCase{"save_storyboard_from_draft", R"({"project_id": 1, "chapter_id": 2, "drafts": ["x"]})",
                   R"(invalid type: string "x", expected struct ShotDraftArg)"},
        DecodeCase{"save_storyboard_from_draft",
                   R"({"project_id": 1, "chapter_id": 2, "drafts": [["","","",[],"","","","","","","","","","","","","","",null,null,"x"]]})",
                   "invalid length 21, expected fewer elements in array"},
        DecodeCase{"parse_storyboard_import", R"({"column_map": [{"field": "scene"}]})", "missing field `header`"},
        DecodeCase{"parse_storyboard_import", R"({"column_map": [[]]})",
                   "invalid length 0, expected struct ColumnMapArg with 2 elements"},
        DecodeCase{"parse_storyboard_import", R"({"column_map": [["a", "scene", "x"]]})",
                   "invalid length 3, expected fewer elements in array"},
        DecodeCase{"parse_storyboard_import", R"({"has_header": 1})",
                   "invalid type: integer `1`, expected a boolean"}));

// These records refuse unknown members, and the wording follows the number of allowed names: one
// name alone, two joined by "or", more as "one of". An unknown member is reported ahead of a
// missing one, as zzz is although scope is absent too. For short arrays the length is the position
// of the first required element not supplied: a point's id may be left out but its text, at
// position 1, may not, so both [] and [7] report length 1.
INSTANTIATE_TEST_SUITE_P(
    Products, DecodeFailures,
    ::testing::Values(
        DecodeCase{"get_product", R"({"product_id": 1, "id": 2})", "unknown field `id`, expected `product_id`"},
        DecodeCase{"get_product", R"({"product_id": 1, "project_id": 2})",
                   "unknown field `project_id`, expected `product_id`"},
        DecodeCase{"list_products", R"({"q": "x"})", "unknown field `q`, expected `search`"},
        DecodeCase{"check_compliance", R"({"zzz": 1})",
                   "unknown field `zzz`, expected one of `scope`, `project_id`, `chapter_id`, `shot_id`, "
                   "`product_id`, `text`, `include_ignored`"},
        DecodeCase{"check_compliance", R"({"project_id": 1})", "missing field `scope`"},
        DecodeCase{"check_script_facts", R"({"scope": "text", "include_ignored": true})",
                   "unknown field `include_ignored`, expected one of `scope`, `project_id`, `chapter_id`, "
                   "`shot_id`, `product_id`, `text`"},
        DecodeCase{"extract_product_points", "{}", "missing field `source_text`"},
        DecodeCase{"upsert_product", R"({"specs": [{"key": "a"}]})", "missing field `value`"},
        DecodeCase{"upsert_product", R"({"specs": [{"key": "a", "value": "b", "unit": "c"}]})",
                   "unknown field `unit`, expected `key` or `value`"},
        DecodeCase{"upsert_product", R"({"specs": [["k"]]})",
                   "invalid length 1, expected struct ProductSpecArg with 2 elements"},
        DecodeCase{"upsert_product", R"({"specs": [[]]})",
                   "invalid length 0, expected struct ProductSpecArg with 2 elements"},
        DecodeCase{"upsert_product", R"({"specs": [["k", "v", "x"]]})",
                   "invalid length 3, expected fewer elements in array"},
        DecodeCase{"upsert_product", R"({"specs": "x"})", R"(invalid type: string "x", expected a sequence)"},
        DecodeCase{"upsert_product", R"({"specs": [5]})", "invalid type: integer `5`, expected struct ProductSpecArg"},
        DecodeCase{"upsert_product", R"({"points": [{"evidence": "e"}]})", "missing field `text`"},
        DecodeCase{"upsert_product", R"({"points": [[7]]})",
                   "invalid length 1, expected struct ProductPointArg with 6 elements"},
        DecodeCase{"upsert_product", R"({"points": [[]]})",
                   "invalid length 1, expected struct ProductPointArg with 6 elements"},
        DecodeCase{"upsert_product", R"({"points": [[1, "t", null, null, null, null, "x"]]})",
                   "invalid length 7, expected fewer elements in array"},
        DecodeCase{"upsert_product", R"({"points": [{"text": "t", "x": 1}]})",
                   "unknown field `x`, expected one of `id`, `text`, `evidence`, `kind`, `enabled`, `order_index`"},
        DecodeCase{"upsert_product", R"({"points": [null]})", "invalid type: null, expected struct ProductPointArg"},
        DecodeCase{"upsert_product", R"({"name": "n", "forbidden_words": [true]})",
                   "invalid type: boolean `true`, expected a string"}));

}  // namespace
}  // namespace quarnelle::mcp
