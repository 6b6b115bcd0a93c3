// The parse_storyboard_import command over the real core: decoding of its
// request (object and array forms), the answer's JSON form and how failures
// reach the front end.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_reply.h"
#include "preview_expectation.h"
#include "support/headless_app.h"

namespace quarnelle::storyboard_import {
namespace {

using nlohmann::ordered_json;

// Calls parse_storyboard_import on a headless application, through invoke for a JSON value and
// through invoke_as_window for the text a window receives. The first test walks a table of
// requests through decoding and parsing and compares answer or error exactly. The second sends the
// same request both ways: the text must equal the dumped value byte for byte and is then parsed to
// look at single members. It ends with a failing request, which must come back alike from both.
TEST(ParseStoryboardImportCommand, AnswersThePreviewOrTheFailure) {
  testing::TestApp app;
  struct Case {
    const char* name;
    const char* request;
    // `error` is a request that decoded but could not be served, answered by an object with code
    // and message; `argument_error` is one that did not decode, answered by a plain string.
    CommandReplyKind kind;
    const char* answer;  // brief preview for ok; the exact error value otherwise
  };
  // The array form goes by position: its fifth element, false, says there is no header, so both
  // lines are data and the columns are called 列1 and 列2. In the mapping, 备注 resolves to notes,
  // while ["列2"] names no field, leaves the column unmapped and draws the last warning. An unknown
  // key, as in the first case, is ignored.
  const Case cases[] = {
      {"pasted table", R"J({"text": "场景,动作\n客厅,开门", "unknown": 1})J", CommandReplyKind::ok,
       R"J({"headers":["场景","动作"],"mapping":[["场景","scene"],["动作","action"]],
           "shots":[{"scene":"客厅","action":"开门"}],"total_rows":1,"table_kind":"delimited"})J"},
      {"array form with a manual mapping", R"J(["table", "a,b\n1,2", null, null, false, [["列1", "备注"], ["列2"]]])J",
       CommandReplyKind::ok,
       R"J({"headers":["列1","列2"],"mapping":[["列1","notes"],["列2",null]],
           "shots":[{"notes":"a"},{"notes":"1"}],"total_rows":2,"table_kind":"delimited",
           "warnings":[[1,0,"","第 1 行（原始第 1 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"],
                       [2,1,"","第 2 行（原始第 2 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"],
                       [0,null,"headers","以下列未匹配到任何字段，内容已忽略：列2"]]})J"},
      {"nothing to parse", "{}", CommandReplyKind::error,
       R"J({"code":"INVALID_INPUT","message":"参数无效: 没有可解析的内容：请粘贴文本或选择文件"})J"},
      {"unknown format name", R"J({"format": "csv", "text": "a"})J", CommandReplyKind::argument_error,
       R"J("invalid args `request` for command `parse_storyboard_import`: unknown variant `csv`, expected one of `auto`, `json`, `table`, `blocks`, `prompts`")J"},
      {"mapping entry without header", R"J({"text": "a", "column_map": [{"field": "scene"}]})J",
       CommandReplyKind::argument_error,
       R"J("invalid args `request` for command `parse_storyboard_import`: missing field \"header\"")J"},
      {"mapping entry of three elements", R"J({"column_map": [["a", "scene", "x"]]})J",
       CommandReplyKind::argument_error,
       R"J("invalid args `request` for command `parse_storyboard_import`: invalid length 3, expected fewer elements in array")J"},
      {"eight request elements", R"J(["auto", "a", null, null, null, null, null, null])J",
       CommandReplyKind::argument_error,
       R"J("invalid args `request` for command `parse_storyboard_import`: invalid length 8, expected fewer elements in array")J"},
      {"header flag of the wrong type", R"J({"text": "a", "has_header": 1})J", CommandReplyKind::argument_error,
       R"J("invalid args `request` for command `parse_storyboard_import`: invalid type: integer `1`, expected a boolean")J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandReply reply = app.invoke("parse_storyboard_import", {{"request", ordered_json::parse(c.request)}});
    // Checked first and fatally, because the kind decides how the expected answer is built.
    ASSERT_EQ(reply.kind, c.kind) << reply.value.dump();
    // A brief preview has to be completed; error values are already whole and are parsed as they
    // stand.
    const ordered_json expected =
        c.kind == CommandReplyKind::ok ? expected_preview(c.answer) : ordered_json::parse(c.answer);
    EXPECT_EQ(reply.value.dump(1), expected.dump(1));
  }
}

// The window takes the preview as JSON text written straight from the
// records: the very text the value would be written as (members, order,
// members left out, awkward texts); text that is not UTF-8 fails the same way.
TEST(ParseStoryboardImportCommand, TheWindowGetsThePreviewAsTheSameJsonText) {
  testing::TestApp app;
  // The first row holds what JSON must escape or might garble: quotes, a backslash, a line break,
  // control characters and an emoji. The second has a shot type outside the known set, which gives
  // a warning, and a character beyond U+FFFF.
  const std::string csv = "场景,景别,角色,动作,备注,视频提示词,多余\n"
                          "\"引号\"\" 反斜杠\\ </b>\",远景,甲、乙,\"换行\n控制\x01\x1f 制表\t\",表情\xF0\x9F\x98\x80,,x\n"
                          ",怪景,,,,推镜 𠀀,\n";
  const ordered_json args = {{"request", {{"text", csv}}}};
  const CommandReply text = app.invoke_as_window("parse_storyboard_import", args);
  ASSERT_TRUE(text.is_ok()) << text.value.dump();
  ASSERT_TRUE(text.is_text());
  const ordered_json value = app.invoke("parse_storyboard_import", args).value;
  // Compares bytes, so spacing, escapes and member order all count; comparing parsed values would
  // hide such differences.
  EXPECT_EQ(text.json_text, value.dump());
  const ordered_json parsed = ordered_json::parse(text.json_text);
  EXPECT_EQ(parsed, value);
  ASSERT_EQ(parsed["shots"].size(), 2u);
  EXPECT_EQ(parsed["shots"][0]["scene"], "引号\" 反斜杠\\ </b>");
  EXPECT_EQ(parsed["shots"][0]["characters"], (ordered_json{"甲", "乙"}));
  EXPECT_EQ(parsed["shots"][0]["notes"], "表情\xF0\x9F\x98\x80");
  // An empty cell leaves its member out of the shot, rather than giving null or an empty text.
  EXPECT_FALSE(parsed["shots"][0].contains("video_prompt"));
  EXPECT_FALSE(parsed["shots"][1].contains("notes"));
  EXPECT_EQ(parsed["shots"][1]["video_prompt"], "推镜 𠀀");
  // Searched in the raw text, since parsing would undo the escapes. The closing quote straight
  // after 制表 also shows that the tab at the end of the cell was trimmed.
  EXPECT_NE(text.json_text.find(R"("换行\n控制\u0001\u001f 制表")"), std::string::npos);
  auto keys = [](const ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& [name, member] : object.items()) names.push_back(name);
    return names;
  };
  using Names = std::vector<std::string>;
  // Unlike the members of a shot, those of the preview are present even when they do not apply:
  // pasted text still has sheet and hidden_sheets.
  EXPECT_EQ(keys(parsed), (Names{"format", "encoding", "headers", "mapping", "shots", "warnings", "total_rows",
                                 "skipped_empty_rows", "truncated", "sheets", "sheet", "hidden_sheets", "table_kind"}));
  const auto odd_type = std::find_if(parsed["warnings"].begin(), parsed["warnings"].end(),
                                     [](const ordered_json& warning) { return warning["field"] == "shot_type"; });
  ASSERT_NE(odd_type, parsed["warnings"].end());
  EXPECT_EQ(keys(*odd_type), (Names{"row", "shot_index", "field", "message"}));
  // Counts from 0, so this is the second data row.
  EXPECT_EQ((*odd_type)["shot_index"], 1);

  // E4 BD opens a three-byte character that FF cannot complete, so the text is not UTF-8.
  const ordered_json broken = {{"request", {{"text", "场景,动作\n坏\xE4\xBD\xFF,开门\n"}}}};
  const CommandReply refused = app.invoke_as_window("parse_storyboard_import", broken);
  EXPECT_EQ(refused.kind, CommandReplyKind::error);
  // The failure arrives as a value and not as JSON text, so it can be compared directly with what
  // invoke returns.
  EXPECT_FALSE(refused.is_text());
  EXPECT_EQ(refused.value, app.invoke("parse_storyboard_import", broken).value);
}

}  // namespace
}  // namespace quarnelle::storyboard_import
