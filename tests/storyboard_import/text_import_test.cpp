// Pasted text through the whole import: cleaning, format detection, the four
// readers, column mapping and the warnings, each case an input and a request
// against the exact preview or the exact error.

#include <string>

#include <gtest/gtest.h>

#include "preview_expectation.h"
#include "services/storyboard_import/storyboard_import.h"

namespace quarnelle::storyboard_import {
namespace {

using nlohmann::ordered_json;

struct Case {
  Case(const char* case_name, std::string input, const char* request_keys, const char* brief_preview,
       const char* message = nullptr)
      : name(case_name), text(std::move(input)), request(request_keys), expected(brief_preview), error(message) {}

  const char* name;
  std::string text;
  const char* request;   // JSON object of the request's other keys
  const char* expected;  // brief preview (see preview_expectation.h), or null
  const char* error;     // the error message when `expected` is null
};

ImportParseRequest pasted(std::string text, ImportFormat format = ImportFormat::auto_detect) {
  ImportParseRequest request;
  request.format = format;
  request.text = std::move(text);
  return request;
}

ImportParseRequest request_for(const Case& c) {
  ordered_json object = ordered_json::parse(c.request);
  object["text"] = c.text;
  auto decoded = decode_record(object, RecordTag<ImportParseRequest>{});
  EXPECT_TRUE(decoded) << c.name << ": " << decoded.error();
  return decoded ? *decoded : ImportParseRequest{};
}

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto preview = preview_storyboard_import(request_for(c));
    if (c.expected != nullptr) {
      ASSERT_TRUE(preview) << preview.error().text;
      EXPECT_EQ(ordered_json(*preview).dump(1), expected_preview(c.expected).dump(1));
    } else {
      ASSERT_FALSE(preview) << ordered_json(*preview).dump(1);
      EXPECT_TRUE(preview.error().is(AppErrorKind::InvalidInput));
      EXPECT_EQ(preview.error().text, c.error);
    }
  }
}

TEST(TextImport, TablesMapTheirColumnsByHeaderNames) {
  run_cases({
      {"csv with known headers", "场景,动作\n客厅,开门", "{}",
       R"J({"headers":["场景","动作"],"mapping":[["场景","scene"],["动作","action"]],
           "shots":[{"scene":"客厅","action":"开门"}],"total_rows":1,"table_kind":"delimited"})J"},
      {"english header and a header that is no alias", "Shot Type,景别（远中近）,动作\n特写,x,走", "{}",
       R"J({"headers":["Shot Type","景别（远中近）","动作"],
           "mapping":[["Shot Type","shot_type"],["景别（远中近）",null],["动作","action"]],
           "shots":[{"shot_type":"特写","action":"走"}],"total_rows":1,"table_kind":"delimited",
           "warnings":[[0,null,"headers","以下列未匹配到任何字段，内容已忽略：景别（远中近）"]]})J"},
      {"duplicate header and two columns on one field", "场景,对白,台词,场景\n客厅,你好,再见,卧室", "{}",
       R"J({"headers":["场景","对白","台词","场景(2)"],
           "mapping":[["场景","scene"],["对白","dialogue"],["台词","dialogue"],["场景(2)",null]],
           "shots":[{"scene":"客厅","dialogue":"你好\n再见"}],"total_rows":1,"table_kind":"delimited",
           "warnings":[[0,null,"headers","表头「场景」重复，第 2 次出现的列已改名为「场景(2)」，不参与自动映射"],
                       [0,null,"headers","多列映射到同一字段「dialogue」（对白、台词），内容已按换行合并"],
                       [0,null,"headers","以下列未匹配到任何字段，内容已忽略：场景(2)"]]})J"},
      {"shot numbers dropped, unknown shot type, empty shot, blank row", "镜号,景别,画面\n1,大特写,走进门\n2,近景,\n,,\n",
       "{}",
       R"J({"headers":["镜号","景别","画面"],"mapping":[["镜号","shot_no"],["景别","shot_type"],["画面","action"]],
           "shots":[{"shot_type":"大特写","action":"走进门"},{"shot_type":"近景"}],
           "total_rows":3,"skipped_empty_rows":1,"table_kind":"delimited",
           "warnings":[[1,0,"shot_type","第 1 行（原始第 2 行）：景别「大特写」不在 远景 / 全景 / 中景 / 近景 / 特写 内，已保留原值"],
                       [2,1,"","第 2 行（原始第 3 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"]]})J"},
      {"surplus cells warn only when they hold something", "场景,动作\n客厅,开门,,\n卧室,睡觉,, x", "{}",
       R"J({"headers":["场景","动作"],"mapping":[["场景","scene"],["动作","action"]],
           "shots":[{"scene":"客厅","action":"开门"},{"scene":"卧室","action":"睡觉"}],"total_rows":2,
           "table_kind":"delimited",
           "warnings":[[2,null,"","第 2 行（原始第 3 行）：单元格数量超过表头列数，多出的内容已忽略"]]})J"},
      {"characters split and deduplicated", "角色,动作\n\"张三、李四 王五/张三\",走", "{}",
       R"J({"headers":["角色","动作"],"mapping":[["角色","characters"],["动作","action"]],
           "shots":[{"characters":["张三","李四","王五"],"action":"走"}],"total_rows":1,"table_kind":"delimited"})J"},
      {"tab-separated first line is a table", "场景\t动作\n客厅\t开门,关门", "{}",
       R"J({"headers":["场景","动作"],"mapping":[["场景","scene"],["动作","action"]],
           "shots":[{"scene":"客厅","action":"开门,关门"}],"total_rows":1,"table_kind":"delimited"})J"},
      {"markdown table after a note, with <br> and an escaped pipe",
       "说明\n\n| 场景 | 动作 |\n|---|:---:|\n| 客厅 | 开门<br/>坐下 |\n| a\\|b | c |\n\n尾注", "{}",
       R"J({"headers":["场景","动作"],"mapping":[["场景","scene"],["动作","action"]],
           "shots":[{"scene":"客厅","action":"开门\n坐下"},{"scene":"a|b","action":"c"}],"total_rows":2,
           "table_kind":"markdown"})J"},
      {"no header row: columns named, mapped by hand", "a,b,c\nd,e,f",
       R"J({"format":"table","has_header":false,"column_map":[{"header":"列2","field":"画面"}]})J",
       R"J({"headers":["列1","列2","列3"],"mapping":[["列1",null],["列2","action"],["列3",null]],
           "shots":[{"action":"b"},{"action":"e"}],"total_rows":2,"table_kind":"delimited",
           "warnings":[[0,null,"headers","以下列未匹配到任何字段，内容已忽略：列1、列3"]]})J"},
      {"no header row and no mapping", "a,b,c\nd,e,f\n", R"J({"format":"table","has_header":false})J",
       R"J({"headers":["列1","列2","列3"],"mapping":[["列1",null],["列2",null],["列3",null]],"total_rows":2,
           "table_kind":"delimited",
           "warnings":[[0,null,"headers","表格没有表头，请手动指定每一列对应的字段后重新解析"]]})J"},
      {"headers that match nothing", "甲,乙\n1,2\n", R"J({"format":"table"})J",
       R"J({"headers":["甲","乙"],"mapping":[["甲",null],["乙",null]],"total_rows":1,"table_kind":"delimited",
           "warnings":[[0,null,"headers","表头没有任何一列匹配到已知字段（场景 / 景别 / 动作 / 对白 / 提示词 …），请手动指定列映射后重新解析"]]})J"},
      {"manual mapping unmaps a column and names a missing one", "场景,动作\n客厅,开门",
       R"J({"column_map":[["动作",null],{"header":"镜头","field":"scene"}]})J",
       R"J({"headers":["场景","动作"],"mapping":[["场景","scene"],["动作",null]],
           "shots":[{"scene":"客厅"}],"total_rows":1,"table_kind":"delimited",
           "warnings":[[0,null,"headers","列映射里的表头「镜头」不在表格中，已忽略"],
                       [1,0,"","第 1 行（原始第 2 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"],
                       [0,null,"headers","以下列未匹配到任何字段，内容已忽略：动作"]]})J"},
      {"manual mapping to an unknown field", "场景,动作\n客厅,开门", R"J({"column_map":[["动作","foo"]]})J", nullptr,
       "列映射里的字段「foo」无效，可选：scene / shot_type / visual_kind / characters / action / dialogue / narration / "
       "emotion / camera / angle / composition / lens / lighting / speaker / image_prompt / video_prompt / "
       "negative_prompt / notes / shot_no"},
      {"blank text", "\n  \n", R"J({"format":"table"})J", nullptr, "没有可解析的内容：请粘贴文本或选择文件"},
      {"a table of blank cells", ",,\n , \n", R"J({"format":"table"})J", nullptr, "表格里没有内容"},
      {"too many columns", "a" + std::string(200, ','), R"J({"format":"table"})J", nullptr,
       "列数过多（单行超过 200 列），请检查分隔符是否选对，或删减列后再导入"},
  });
}

TEST(TextImport, JsonIsReadLeniently) {
  run_cases({
      {"fenced answer of a chat model", "这是分镜：\n```json\n[{\"场景\":\"客厅\",\"画面\":\"开门\"}]\n```\n希望有用", "{}",
       R"J({"format":"json","shots":[{"scene":"客厅","action":"开门"}],"total_rows":1,
           "warnings":[[0,null,"format","已忽略围栏外的说明文字（只取 ``` 代码块里的内容）"]]})J"},
      {"three fence lines leave the text whole", "```json\n[1]\n```\n```", "{}",
       R"J({"format":"prompts","shots":[{"image_prompt":"```json"},{"image_prompt":"[1]"},{"image_prompt":"```"},
           {"image_prompt":"```"}],"total_rows":4})J"},
      {"comments and trailing commas in auto mode", "[{\"场景\": \"客厅\", \"动作\": \"开门\"}, // 注释\n]", "{}",
       R"J({"format":"json","shots":[{"scene":"客厅","action":"开门"}],"total_rows":1,
           "warnings":[[0,null,"format","JSON 含注释或尾逗号，已按宽松规则容忍后解析"]]})J"},
      {"comments and trailing commas in json mode", "[{\"动作\": \"开门\" /* 说明 */,},]", R"J({"format":"json"})J",
       R"J({"format":"json","shots":[{"action":"开门"}],"total_rows":1})J"},
      {"broken JSON in auto mode", "[not json", "{}", nullptr,
       "JSON 解析失败（第 1 行第 3 列：syntax error while parsing value - invalid literal; last read: '[no'）"
       "。若这不是 JSON，请把格式切换为「提示词清单」或「分块文本」"},
      {"broken JSON in json mode", "[not json", R"J({"format":"json"})J", nullptr,
       "JSON 解析失败（第 1 行第 3 列：syntax error while parsing value - invalid literal; last read: '[no'）"},
      {"the first known key holding an array wins",
       R"J({"data": [], "shots": [{"场景": "客厅", "画面": "开门"}]})J", "{}",
       R"J({"format":"json","shots":[{"scene":"客厅","action":"开门"}],"total_rows":1})J"},
      {"the one unknown key holding objects", R"J({"title": "x", "list": [{"prompt": "日落"}]})J", "{}",
       R"J({"format":"json","shots":[{"image_prompt":"日落"}],"total_rows":1})J"},
      {"two unknown keys holding objects", R"J({"list": [{}], "rows": [{}]})J", "{}", nullptr,
       "JSON 顶层对象里找不到分镜数组（已尝试 shots / scenes / storyboard / items / data / 分镜 / 镜头）；实际顶层键：list、rows"},
      {"an empty object", "{}", "{}", nullptr,
       "JSON 顶层对象里找不到分镜数组（已尝试 shots / scenes / storyboard / items / data / 分镜 / 镜头）；实际顶层键：（无）"},
      {"a number in json mode", "42", R"J({"format":"json"})J", nullptr, "JSON 顶层需是分镜数组，或含分镜数组的对象"},
      {"strings, a blank string and a number", R"(["海边日落", "  ", 5])", "{}",
       R"J({"format":"json","shots":[{"image_prompt":"海边日落"}],"total_rows":3,"skipped_empty_rows":1,
           "warnings":[[3,null,"","第 3 项不是对象，已跳过"],
                       [0,null,"","数组里有 2 个字符串元素，已按提示词逐条导入（每条成为一镜的出图提示词）"]]})J"},
      {"values of every kind", R"([{"对白": ["你好", 42, true, null, {"a": 1}], "角色": ["甲", 1, "乙 甲"],
           "notes": 1.5, "景别": "特写", "video_prompt": false, "x": {}}, {"场景": {"a": 1}}])",
       "{}",
       R"J({"format":"json","shots":[{"dialogue":"你好\n42\ntrue","characters":["甲","乙"],"notes":"1.5",
           "shot_type":"特写","video_prompt":"false"}],"total_rows":2,"skipped_empty_rows":1,
           "warnings":[[2,null,"场景","第 2 项的字段「场景」是对象，不支持，已忽略"]]})J"},
      {"a repeated key keeps its last value", R"([{"动作": "a", "动作": "b"}])", "{}",
       R"J({"format":"json","shots":[{"action":"b"}],"total_rows":1})J"},
  });
}

TEST(TextImport, BlocksAndPromptLists) {
  run_cases({
      {"one line with a title and two labels", "第一镜 场景：客厅 动作：开门", "{}",
       R"J({"format":"blocks","shots":[{"scene":"客厅","action":"开门"}],"total_rows":1})J"},
      {"a repeated label starts the next shot", "镜头1 场景：客厅\n动作：开门\n场景：卧室", "{}",
       R"J({"format":"blocks","shots":[{"scene":"客厅","action":"开门"},{"scene":"卧室"}],"total_rows":2,
           "warnings":[[2,1,"","第 2 块（原始第 3 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"]]})J"},
      {"titles and blank lines separate blocks; free lines are the action",
       "## 镜头2\n走进门\n坐下\n\nShot 3: 对白: 你好 旁白：夜深了\n镜头4", R"J({"format":"blocks"})J",
       R"J({"format":"blocks","shots":[{"action":"走进门\n坐下"},{"dialogue":"你好","narration":"夜深了"}],
           "total_rows":2})J"},
      {"text before the first label is the action", "他推门 对白：你好 情绪：紧张", "{}",
       R"J({"format":"blocks","shots":[{"action":"他推门","dialogue":"你好","emotion":"紧张"}],"total_rows":1})J"},
      {"five plain lines are five prompts", "a\nb\nc\nd\ne", "{}",
       R"J({"format":"prompts","shots":[{"image_prompt":"a"},{"image_prompt":"b"},{"image_prompt":"c"},
           {"image_prompt":"d"},{"image_prompt":"e"}],"total_rows":5})J"},
      {"five plain lines as blocks are one shot", "a\nb\nc\nd\ne", R"J({"format":"blocks"})J",
       R"J({"format":"blocks","shots":[{"action":"a\nb\nc\nd\ne"}],"total_rows":1,
           "warnings":[[0,null,"","共 5 行合并成 1 镜，若不符合预期请切换格式（如「提示词清单」或表格）"]]})J"},
      {"a header line, a titled prompt and a bare title", "提示词\n海边日落\n镜头3：城市夜景\n镜头4", "{}",
       R"J({"format":"prompts","shots":[{"image_prompt":"海边日落"},{"image_prompt":"城市夜景"}],"total_rows":2,
           "warnings":[[0,null,"","首行「提示词」是表头名，已跳过（原始第 1 行）"]]})J"},
      {"paragraphs", "日落\n 海边 \n\n\n夜景\r\n", R"J({"prompts_split":"paragraph"})J",
       R"J({"format":"prompts","shots":[{"image_prompt":"日落 海边"},{"image_prompt":"夜景"}],"total_rows":2})J"},
      {"a single label is a prompt", "备注：无", "{}",
       R"J({"format":"prompts","shots":[{"image_prompt":"备注：无"}],"total_rows":1})J"},
      {"a byte-order mark and nothing else", "\xEF\xBB\xBF  ", "{}", nullptr, "没有可解析的内容：文本为空"},
  });
}

TEST(TextImport, LimitsDropDraftsAndWarningsWithSummaries) {
  std::string many = "场景,动作\n";
  for (int i = 0; i < 1200; ++i) many += "客厅,开门\n";
  auto truncated = preview_storyboard_import(pasted(many));
  ASSERT_TRUE(truncated) << truncated.error().text;
  EXPECT_EQ(truncated->shots.size(), 1000u);
  EXPECT_TRUE(truncated->truncated);
  EXPECT_EQ(truncated->total_rows, 1200u);
  ASSERT_EQ(truncated->warnings.size(), 1u);
  EXPECT_EQ(truncated->warnings[0].message, "共 1200 行，超过单次上限 1000 镜，仅保留前 1000 镜，其余未导入");

  std::string empty_shots = "场景,景别\n";
  for (int i = 0; i < 400; ++i) empty_shots += "客厅,近景\n";
  auto noisy = preview_storyboard_import(pasted(empty_shots));
  ASSERT_TRUE(noisy) << noisy.error().text;
  EXPECT_EQ(noisy->shots.size(), 400u);
  ASSERT_EQ(noisy->warnings.size(), 301u);
  EXPECT_EQ(noisy->warnings[299].row, 300u);
  EXPECT_EQ(noisy->warnings[299].shot_index, 299u);
  EXPECT_EQ(noisy->warnings[300], (ImportWarning{0, std::nullopt, "", "另有 100 条警告因数量过多已省略"}));

  std::string rows = "场景\n";
  for (int i = 0; i < 20001; ++i) rows += "x\n";
  auto cut = preview_storyboard_import(pasted(rows, ImportFormat::table));
  ASSERT_TRUE(cut) << cut.error().text;
  EXPECT_EQ(cut->total_rows, 20000u);
  EXPECT_EQ(cut->warnings.front().message, "行数超过 20000，仅扫描前 20000 行");
}

TEST(TextImport, PastedTextIsCheckedBeforeParsing) {
  const std::string at_limit = "场景,动作\n" + std::string(2 * 1024 * 1024 - 14, 'a');
  ASSERT_EQ(at_limit.size(), 2u * 1024 * 1024);
  EXPECT_TRUE(preview_storyboard_import(pasted(at_limit)));
  auto big = preview_storyboard_import(pasted(std::string(3 * 1024 * 1024, 'a')));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, "粘贴内容过大（3.0 MB，上限 2 MB），请改用文件导入或分批粘贴");
  struct Refusal {
    std::optional<std::string> text;
    std::optional<std::string> file_path;
    const char* message;
  };
  const Refusal refusals[] = {
      {std::nullopt, std::nullopt, "没有可解析的内容：请粘贴文本或选择文件"},
      {" \n ", " \"\" ", "没有可解析的内容：请粘贴文本或选择文件"},
      {"a", "/tmp/a.csv", "text 与 file_path 只能二选一"},
  };
  for (const auto& refusal : refusals) {
    ImportParseRequest request;
    request.text = refusal.text;
    request.file_path = refusal.file_path;
    auto answer = preview_storyboard_import(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, refusal.message);
  }
}

}  // namespace
}  // namespace quarnelle::storyboard_import
