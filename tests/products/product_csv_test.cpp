// The product list import: the preview from pasted text and files (UTF-8 and
// GBK), its warnings, and the all-or-nothing import.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/products/point_texts.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

class ProductCsv : public WorkTest {
 protected:
  ojson preview_text(const std::string& text) const { return ok("preview_products_csv", {{"request", {{"text", text}}}}); }
  // Binary mode writes the bytes unchanged. The stream is a temporary that closes at the end of
  // its statement, so the file is complete when the path is returned.
  std::string write_file(const std::string& name, const std::string& bytes) const {
    const auto path = app.data_dir() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
};

TEST(PointTexts, MarkersNumberingAndSkips) {
  struct Case {
    const char* piece;
    const char* kept;
  };
  // A number is a marker only with a separator after it: "1. 保湿" loses its number, but "1.5倍保湿"
  // and "2024年新款" are content. Up to two digits before a bracket are stripped here, and four are
  // kept. Markers may follow one another, as in "- • 双层", while a minus sign before a digit and
  // paired asterisks stay.
  const Case cases[] = {
      {"①补水", "补水"},          {"（2）控油", "控油"},      {"• 轻薄", "轻薄"},        {"三、清爽", "清爽"},
      {"2024年新款", "2024年新款"}, {"1.5倍保湿", "1.5倍保湿"}, {"1. 保湿", "保湿"},        {"**限时**", "**限时**"},
      {"-5% 折扣", "-5% 折扣"},     {"- • 双层", "双层"},       {"第3点：持久", "持久"},    {"12) 温和", "温和"},
      {"1234) 温和", "1234) 温和"}, {"→ 快充", "快充"},          {"十一、清透", "清透"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_point_markers(c.piece), c.kept) << c.piece;

  const PointTexts texts = check_point_texts("补水；控油|补水\r\n\r\n" + std::string("a\0b", 3), true);
  EXPECT_EQ(texts.accepted, (std::vector<std::string>{"补水", "控油"}));
  ASSERT_EQ(texts.skipped.size(), 2u);
  EXPECT_EQ(texts.skipped[0].line, 1);
  EXPECT_EQ(texts.skipped[0].reason, "与前面的卖点重复");
  EXPECT_EQ(texts.skipped[1].line, 3);
  // The skipped text is reported without its NUL.
  EXPECT_EQ(texts.skipped[1].text, "ab");
  EXPECT_EQ(texts.skipped[1].reason, "含有不允许的 NUL 字符");
}

TEST_F(ProductCsv, RowsMergeByNameAndEveryProblemBecomesAWarning) {
  // Row numbers start at the header as row 1. Row 2 has no name and no product above it, so it is
  // skipped. Rows 3 and 4 merge because names are compared without regard to case. Row 5 has no
  // name either, but its point is compared with those of the product above.
  const ojson preview = preview_text(
      "商品名称,品牌,风险等级,参数,话题,卖点,依据,卖点类型,颜色\n"
      ",无名,,,,,,,\n"
      "Cream,禾木,严格,容量=50ml；产地：云南,#护肤 #补水 #护肤,补水,检测报告,功能,红\n"
      "CREAM,别的牌子,低,保质期,#护肤;#面霜,控油；清爽,证书,奇怪,\n"
      ",,,,,补水！,,,\n"
      "乳液,,超级,,,,,,\n");
  EXPECT_TRUE(preview["encoding"].is_null());
  // The header isn't counted, while the skipped row is.
  EXPECT_EQ(preview["total_rows"], 5);
  EXPECT_EQ(preview["headers"][8], "颜色");
  ASSERT_EQ(preview["products"].size(), 2u);
  const ojson& cream = preview["products"][0];
  EXPECT_EQ(cream["name"], "Cream");
  // The first row that fills a single-valued field wins: the other brand and the lower risk level
  // of row 4 are dropped without a warning.
  EXPECT_EQ(cream["brand"], "禾木");
  EXPECT_EQ(cream["risk_level"], "strict");
  // Lists are joined across the merged rows instead. An entry without "=" or "：" becomes a key
  // with an empty value.
  EXPECT_EQ(cream["specs"], ojson::parse(R"([{"key":"容量","value":"50ml"},{"key":"产地","value":"云南"},{"key":"保质期","value":""}])"));
  EXPECT_EQ(cream["hashtags"], ojson::parse(R"(["#护肤","#补水","#面霜"])"));
  // Row 4 puts two points in one cell, so its evidence can't be assigned and is left empty. The
  // unknown kind stays empty in the draft, although the warning says that it will be treated as
  // feature.
  EXPECT_EQ(cream["points"], ojson::parse(R"([
      {"text":"补水","evidence":"检测报告","kind":"feature"},
      {"text":"控油","evidence":"","kind":""},
      {"text":"清爽","evidence":"","kind":""}])"));
  EXPECT_EQ(preview["products"][1]["name"], "乳液");
  EXPECT_EQ(preview["products"][1]["risk_level"], "");
  std::vector<std::pair<int, std::string>> warnings;
  for (const auto& w : preview["warnings"]) warnings.emplace_back(w["row"].get<int>(), w["message"].get<std::string>());
  // Row 0 marks a warning about the whole table. "补水！" counts as a repeat of "补水", so the
  // comparison ignores the punctuation at the end.
  EXPECT_EQ(warnings, (std::vector<std::pair<int, std::string>>{
                          {0, "已忽略无法识别的列：颜色"},
                          {2, "缺少商品名称，已跳过这一行"},
                          {4, "卖点类型「奇怪」无法识别，已按 feature 处理（可用：功能 / 利益 / 背书 / 优惠）"},
                          {4, "一格里有多条卖点时，「依据」无法对应到具体哪条，已忽略；请改成一行一条卖点"},
                          {5, "卖点「补水！」与前面重复，已跳过"},
                          {6, "风险等级「超级」无法识别，已按 normal 处理（可用：普通 / 严格）"},
                      }));
}

TEST_F(ProductCsv, SourceAndTableRefusals) {
  struct Case {
    ojson request;
    const char* message;
  };
  // One byte over the limit of 2 MiB, which the message still rounds to 2.0 MB.
  const std::string big(2 * 1024 * 1024 + 1, 'a');
  // A path made of nothing but quotes and spaces counts as not given. A mark followed by blanks is
  // an empty text, whereas a line of separators has cells but no content and gets its own message.
  // The folder is refused as a folder, although its name also lacks an accepted ending.
  const Case cases[] = {
      {{{"text", "名称\n面霜"}, {"file_path", "/tmp/a.csv"}}, "参数无效: text 与 file_path 只能二选一"},
      {{{"text", "  "}, {"file_path", " \"\" "}}, "参数无效: 没有可解析的内容：请粘贴文本或选择文件"},
      {{{"text", big}}, "参数无效: 粘贴内容过大（2.0 MB，上限 2 MB）"},
      {{{"text", "\xEF\xBB\xBF  \n"}}, "参数无效: 没有可解析的内容：文本为空"},
      {{{"text", " ,, \n"}}, "参数无效: 没有可解析的内容：只有空行"},
      {{{"text", "品牌\n禾木"}}, "参数无效: 表头里没有识别到「商品名称」列（可用列名：商品名称 / 商品名 / 产品名称 / 名称 / name）"},
      {{{"text", "名称\n"}}, "参数无效: 没有解析出任何商品"},
      {{{"file_path", "/nonexistent/x.csv"}}, "参数无效: 文件不存在：/nonexistent/x.csv"},
      {{{"file_path", "/tmp"}}, "参数无效: 选中的是文件夹，请选择具体文件"},
  };
  for (const auto& c : cases) expect_error(call("preview_products_csv", {{"request", c.request}}), "INVALID_INPUT", c.message);
}

TEST_F(ProductCsv, FilesInUtf8AndGbkGiveTheSameDrafts) {
  const std::string utf8 = write_file("utf8.csv", "\xEF\xBB\xBF商品名称,品牌,卖点\n面霜,禾木,补水保湿\n");
  const std::string gbk = write_file(
      "gbk.csv",
      "\xC9\xCC\xC6\xB7\xC3\xFB\xB3\xC6\x2C\xC6\xB7\xC5\xC6\x2C\xC2\xF4\xB5\xE3\x0A\xC3\xE6\xCB\xAA\x2C\xBA\xCC\xC4\xBE"
      "\x2C\xB2\xB9\xCB\xAE\xB1\xA3\xCA\xAA\x0A");
  // Spaces and quotes around a path are removed before the file is opened.
  const ojson from_utf8 = ok("preview_products_csv", {{"request", {{"file_path", "  \"" + utf8 + "\"  "}}}});
  const ojson from_gbk = ok("preview_products_csv", {{"request", {{"file_path", gbk}}}});
  EXPECT_EQ(from_utf8["encoding"], "UTF-8 (BOM)");
  EXPECT_EQ(from_gbk["encoding"], "GBK");
  EXPECT_EQ(from_utf8["products"], from_gbk["products"]);
  EXPECT_EQ(from_gbk["products"][0]["points"][0]["text"], "补水保湿");
  // The file exists and can be read, so the refusal rests on the ending of its name.
  expect_error(call("preview_products_csv", {{"request", {{"file_path", write_file("a.xlsx", "x")}}}}), "INVALID_INPUT",
               "参数无效: 不支持的文件类型「.xlsx」（仅支持 csv / tsv / txt）");
}

TEST_F(ProductCsv, AProductThatWouldBeRefusedStaysInThePreviewWithAWarning) {
  // The name is one character over the limit. The preview runs the checks of the import but turns
  // a refusal into a warning, so that both drafts stay. The number in the message counts products,
  // not rows.
  const ojson preview = preview_text("名称,风险等级\n" + std::string(101, 'n') + ",\n好物,\n");
  EXPECT_EQ(preview["products"].size(), 2u);
  EXPECT_EQ(preview["warnings"].back()["message"],
            "第 1 个商品「" + std::string(101, 'n') + "」提交时会被拒绝：参数无效: 商品名称过长（101 字，上限 100 字）");
}

TEST_F(ProductCsv, ImportStoresAllDraftsWithTheirPointsOrNothing) {
  // The products of a preview are valid drafts as they stand. The two rows for "面霜" merge, which
  // gives two products with three points.
  const ojson drafts = preview_text("名称,卖点,依据,类型\n面霜,补水,报告,背书\n面霜,控油,,\n乳液,清爽,,\n")["products"];
  const ojson result = ok("import_products", {{"drafts", drafts}});
  EXPECT_EQ(result["products"], 2);
  EXPECT_EQ(result["points"], 3);
  const ojson cream = ok("get_product", {{"id", result["product_ids"][0]}});
  EXPECT_EQ(cream["points"][0]["kind"], "proof");
  EXPECT_EQ(cream["points"][0]["evidence"], "报告");
  // Positions start at 0, so the second point has 1.
  EXPECT_EQ(cream["points"][1]["order_index"], 1);

  ojson bad = drafts;
  // The third draft repeats a point in another case, which counts as a duplicate. The two good
  // drafts before it must not be stored either.
  bad.push_back({{"name", "坏的"}, {"points", {{{"text", "a"}}, {{"text", "A"}}}}});
  expect_error(call("import_products", {{"drafts", bad}}), "INVALID_INPUT",
               "参数无效: 第 3 个商品「坏的」：第 2 条卖点「A」重复");
  ojson too_many_points = ojson::array({{{"name", "多"}, {"points", ojson::array()}}});
  for (int i = 0; i < 101; ++i) too_many_points[0]["points"].push_back({{"text", "点" + std::to_string(i)}});
  expect_error(call("import_products", {{"drafts", too_many_points}}), "INVALID_INPUT",
               "参数无效: 第 1 个商品「多」：卖点有 101 条，超过单商品上限 100");
  expect_error(call("import_products", {{"drafts", ojson::array()}}), "INVALID_INPUT", "参数无效: 没有可导入的商品");
  // Still the two products of the first import: none of the refused calls added a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM product"), 2);
}

// The window takes the preview and the import's outcome as JSON text written
// straight from the records: the very text the value would be written as,
// members in the same order, awkward texts kept exactly; text that is not
// UTF-8 fails the same way in both forms.
TEST_F(ProductCsv, TheWindowGetsThePreviewAndTheImportAsTheSameJsonText) {
  const std::string quoted_name = "引号\" 反斜杠\\ 表情\xF0\x9F\x98\x80 </b>";
  const std::string brand = "控制\x01\x1f 制表\t中";
  // Inside a quoted cell a doubled quote stands for one quote and a line feed doesn't end the row.
  // Such a line feed separates entries instead, giving two specs and two points. The unknown risk
  // level is there to produce a warning.
  const std::string csv = "商品名称,品牌,参数,话题,卖点,风险等级\n"
                          "\"引号\"\" 反斜杠\\ 表情\xF0\x9F\x98\x80 </b>\",\"" + brand +
                          "\",\"容量=50ml\n产地：云南\",#护肤 #𠀀字,\"补水\n控油\",未知\n"
                          "乳液,,,,,\n";
  const ojson args = {{"request", {{"text", csv}}}};
  const CommandReply text = app.invoke_as_window("preview_products_csv", args);
  ASSERT_TRUE(text.is_ok()) << text.value.dump();
  ASSERT_TRUE(text.is_text());
  // A window reply carries its result in json_text and leaves value null, so a caller must ask
  // is_text() before reading either.
  EXPECT_TRUE(text.value.is_null());
  const ojson value = ok("preview_products_csv", args);
  // Compares the bytes and not the parsed values, so member order and escaping must agree too.
  EXPECT_EQ(text.json_text, value.dump());
  const ojson parsed = ojson::parse(text.json_text);
  EXPECT_EQ(parsed, value);

  // Lists the names in the order in which they were written.
  auto keys = [](const ojson& object) {
    std::vector<std::string> names;
    for (const auto& [name, member] : object.items()) names.push_back(name);
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(keys(parsed), (Names{"encoding", "headers", "products", "warnings", "total_rows"}));
  ASSERT_EQ(parsed["products"].size(), 2u);
  const ojson& first = parsed["products"][0];
  EXPECT_EQ(keys(first), (Names{"name", "brand", "category", "risk_level", "price_text", "tone", "link_text",
                                "license_note", "specs", "forbidden_words", "hashtags", "points"}));
  EXPECT_EQ(first["name"], quoted_name);
  EXPECT_EQ(first["brand"], brand);
  EXPECT_EQ(first["specs"], ojson::parse(R"([{"key":"容量","value":"50ml"},{"key":"产地","value":"云南"}])"));
  EXPECT_EQ(first["hashtags"], (ojson{"#护肤", "#𠀀字"}));
  ASSERT_EQ(first["points"].size(), 2u);
  EXPECT_EQ(keys(first["points"][0]), (Names{"text", "evidence", "kind"}));
  EXPECT_EQ(first["points"][1]["text"], "控油");
  ASSERT_FALSE(parsed["warnings"].empty());
  EXPECT_EQ(keys(parsed["warnings"][0]), (Names{"row", "message"}));
  EXPECT_TRUE(parsed["encoding"].is_null());
  // Control characters are written as escapes, and Chinese text goes out as plain UTF-8.
  EXPECT_NE(text.json_text.find("\"控制\\u0001\\u001f 制表\\t中\""), std::string::npos);

  // A text that is not UTF-8 cannot be written either way.
  const ojson broken_args = {{"request", {{"text", "名称\n坏\xE4\xBD\xFF\n"}}}};
  const CommandReply broken = app.invoke_as_window("preview_products_csv", broken_args);
  EXPECT_EQ(broken.kind, CommandReplyKind::error);
  EXPECT_FALSE(broken.is_text());
  EXPECT_EQ(broken.value, call("preview_products_csv", broken_args).value);

  // The drafts come from the parsed window text, so this also shows that its output can be
  // imported.
  const CommandReply imported = app.invoke_as_window("import_products", {{"drafts", parsed["products"]}});
  ASSERT_TRUE(imported.is_ok()) << imported.value.dump();
  ASSERT_TRUE(imported.is_text());
  const ojson outcome = ojson::parse(imported.json_text);
  EXPECT_EQ(keys(outcome), (Names{"products", "points", "product_ids"}));
  EXPECT_EQ(outcome["products"], 2);
  // Both points belong to the first product; the second has none.
  EXPECT_EQ(outcome["points"], 2);
  ASSERT_EQ(outcome["product_ids"].size(), 2u);
  EXPECT_EQ(ok("get_product", {{"id", outcome["product_ids"][0]}})["product"]["name"], quoted_name);
}

TEST_F(ProductCsv, ImportFailingOnItsLastRowInTheDatabaseLeavesNothing) {
  // Makes the database refuse the point of the third draft, after the input checks have passed.
  // ABORT undoes just the failing statement, so the empty tables below show that the import takes
  // back the earlier products itself.
  exec("CREATE TRIGGER refuse_last BEFORE INSERT ON product_point WHEN NEW.text = '最后' "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const ojson drafts = preview_text("名称,卖点\n甲,一\n乙,二\n丙,最后\n")["products"];
  const CommandReply reply = call("import_products", {{"drafts", drafts}});
  ASSERT_EQ(reply.kind, CommandReplyKind::error);
  EXPECT_EQ(reply.value["code"], "DATABASE_ERROR");
  EXPECT_EQ(count("SELECT COUNT(*) FROM product"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_point"), 0);
}

TEST_F(ProductCsv, ImportRespectsTheCatalogueCap) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
       "INSERT INTO product (name) SELECT 'p' || i FROM n");
  // One of the two would still fit: 999 + 2 = 1001 is over the cap, so the import is refused as a
  // whole instead of being filled up to 1000.
  const ojson drafts = ojson::parse(R"([{"name":"a"},{"name":"b"}])");
  expect_error(call("import_products", {{"drafts", drafts}}), "INVALID_INPUT",
               "参数无效: 商品库已有 999 个商品，再添加 2 个将超过上限 1000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM product"), 999);
}

}  // namespace
}  // namespace quarnelle::testing
