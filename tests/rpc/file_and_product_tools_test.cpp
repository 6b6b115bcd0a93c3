// Tools that touch files (shot pictures, media lists, exports, novel imports)
// and the product and compliance tools, called as an AI client calls them.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "rpc/dispatcher.h"
#include "rpc/tool_fixture.h"
#include "services/products/product_input.h"
#include "shared/record_fields.h"
#include "shared/text_case.h"
#include "support/picture_fixtures.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileTools : public ToolTest {
 protected:
  TempDir outside_{"quarnelle-rpc-files"};
  fs::path dir() const { return outside_.path(); }
};

TEST_F(FileTools, ShotPicturesComeWithTheirAbsolutePaths) {
  std::int64_t work = new_work("书");
  std::int64_t chapter = new_chapter(work, "一");
  std::int64_t shot = tool("create_storyboard_shot", {{"projectId", work}, {"chapterId", chapter}})["id"];
  const fs::path png = dir() / "a.PNG";
  write_fixture_file(png, padded(encode_fixture(solid_picture(8, 8, Rgba{10, 20, 30}), PictureFormat::Png), 2048));
  write_fixture_file(dir() / "note.txt", "x");
  fs::create_directories(dir() / "folder.png");
  fs::create_symlink(dir() / "note.txt", dir() / "link.png");

  struct Case {
    std::string src;
    std::string expected;
  };
  const std::vector<Case> refusals = {
      {"relative/a.png",
       "error: srcPath 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）"},
      {(dir() / "note.txt").string(), "error: srcPath 的文件类型不支持（只接受 png / jpg / jpeg / webp）"},
      {(dir() / "missing.png").string(), "error: srcPath 指向的文件不存在"},
      {(dir() / "folder.png").string(), "error: srcPath 指向的是文件夹，请传具体文件"},
      {(dir() / "link.png").string(), "error: srcPath 实际指向的文件类型不支持（只接受 png / jpg / jpeg / webp）"},
  };
  for (const Case& c : refusals)
    EXPECT_EQ(failure("import_shot_image", {{"shotId", shot}, {"srcPath", c.src}}), c.expected) << c.src;

  ojson imported = tool("import_shot_image", {{"shotId", shot}, {"srcPath", png.string()}});
  const std::string stored = imported["image"]["path"];
  EXPECT_EQ(imported["image"]["absolute_path"], (app.data_dir() / stored).string());
  EXPECT_EQ(imported["shot"]["image_path"], stored);
  EXPECT_EQ(imported["shot"]["image_absolute_path"], (app.data_dir() / stored).string());
  EXPECT_TRUE(fs::exists(app.data_dir() / stored));

  ojson images = tool("list_shot_images", {{"shotId", shot}});
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]["absolute_path"], (app.data_dir() / stored).string());
  EXPECT_EQ(tool("set_current_shot_image", {{"shotId", shot}, {"imageId", images[0]["id"]}})["image_path"], stored);
  ojson after = tool("delete_shot_image", {{"imageId", images[0]["id"]}});
  EXPECT_EQ(after["image_path"], nullptr);
  EXPECT_FALSE(after.contains("image_absolute_path"));
}

TEST_F(FileTools, MediaListsAndStatus) {
  std::int64_t work = new_work("书");
  std::int64_t chapter = new_chapter(work, "一");
  std::int64_t shot = tool("create_storyboard_shot", {{"projectId", work}, {"chapterId", chapter}})["id"];
  exec(
      fmt::format("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES ({0}, 'video', 'done', "
                  "'storyboard_videos/a.mp4'), ({0}, 'video', 'running', NULL)",
                  shot));
  EXPECT_EQ(failure("list_media_tasks_for_shot", {{"shotId", shot}}), "error: 缺少参数 kind（非空字符串）");
  ojson tasks = tool("list_media_tasks_for_shot", {{"shotId", shot}, {"kind", "video"}});
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_FALSE(tasks[0].contains("result_absolute_path"));
  EXPECT_EQ(tasks[1]["result_absolute_path"], (app.data_dir() / "storyboard_videos/a.mp4").string());
  EXPECT_EQ(tool("list_chapter_media_tasks", {{"chapterId", chapter}}).size(), 2u);
  EXPECT_EQ(tool("list_film_tasks", {{"chapterId", chapter}}), ojson::array());
  ojson status = tool("ffmpeg_status");
  EXPECT_TRUE(status.contains("installed") && status.contains("path") && status.contains("source"));
  EXPECT_EQ(failure("export_chapter_film", {{"chapterId", chapter}, {"dest", (dir() / "a.mp4").string()}}),
            "error: 参数无效: 本章还没有成片，无法导出");
}

TEST_F(FileTools, ExportsPassTheDestinationGuard) {
  std::int64_t work = new_work("书");
  new_chapter(work, "第一章", "正文");
  const std::string dest = (dir() / "book.txt").string();
  auto args = [&](const ojson& extra) {
    ojson all = {{"projectId", work}, {"format", "txt"}};
    for (const auto& [key, value] : extra.items()) all[key] = value;
    return all;
  };
  fs::create_directories(dir() / "taken.txt");
  struct Case {
    ojson args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {args({{"format", "TXT"}, {"dest", dest}}), "error: format 只能是 txt / md / zip，收到「TXT」"},
      {args({}), "error: 缺少参数 dest（非空字符串）"},
      {args({{"dest", "book.txt"}}),
       "error: dest 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）"},
      {args({{"dest", "//server/share/book.txt"}}),
       R"(denied: dest 不允许使用网络共享（UNC）或设备路径（\\、//、\\?\、\\.\、\??\ 开头），请先把文件放到本机磁盘)"},
      {args({{"dest", dest}, {"overwrite", "yes"}}), "error: overwrite 必须是布尔值 true / false"},
      {args({{"dest", (dir() / "book.md").string()}}), "error: dest 的扩展名不允许（这个工具只能导出为 txt）"},
      {args({{"dest", (dir() / "CON.txt").string()}}),
       "error: dest 的文件名不合法（保留设备名、非法字符或以点 / 空格结尾）"},
      {args({{"dest", (dir() / "missing" / "book.txt").string()}}),
       "error: dest 的父目录不存在（不会自动创建，请先建好目录）"},
      {args({{"dest", (app.data_dir() / "book.txt").string()}}),
       "error: dest 不能落在应用自己的目录之内（应用数据 / 本地数据 / 日志 / 缓存目录，那里存放数据库、密钥、端点令牌与浏览器数据），请选择应用之外的目录"},
      {args({{"dest", (dir() / "taken.txt").string()}, {"overwrite", true}}),
       "error: dest 已存在且不是普通文件（目录等不会被覆盖）"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure("export_novel", c.args), c.expected) << c.args.dump();
  EXPECT_FALSE(fs::exists(app.data_dir() / "book.txt"));

  EXPECT_EQ(tool("export_novel", args({{"dest", dest}})), (ojson{{"ok", true}, {"dest", dest}}));
  EXPECT_NE(read_text(dest).find("正文"), std::string::npos);
  EXPECT_EQ(failure("export_novel", args({{"dest", dest}})),
            "error: dest 指向的文件已存在，默认不覆盖；如需覆盖请传 overwrite=true");
  EXPECT_EQ(tool("export_novel", args({{"dest", dest}, {"overwrite", true}}))["ok"], true);
  fs::create_symlink(dest, dir() / "link.txt");
  EXPECT_EQ(failure("export_novel", args({{"dest", (dir() / "link.txt").string()}, {"overwrite", true}})),
            "error: dest 本身是符号链接 / 联接点，不允许作为导出目标");

  const std::string package = (dir() / "book.zip").string();
  EXPECT_EQ(tool("export_project_package", {{"projectId", work}, {"dest", package}})["dest"], package);
  EXPECT_TRUE(fs::file_size(package) > 0);
}

TEST_F(FileTools, NovelImportsReadOnlyCheckedLocalFiles) {
  const fs::path novel = dir() / "novel.txt";
  write_fixture_file(novel, "第一章 开端\n内容一\n第二章 发展\n内容二\n");
  ojson preview = tool("import_split_preview", {{"path", novel.string()}, {"rule", "auto"}});
  ASSERT_EQ(preview.size(), 2u);
  EXPECT_EQ(preview[0]["title"], "第一章 开端");
  EXPECT_EQ(failure("import_novel", {{"title", "书"}, {"path", (dir() / "novel.epub").string()}, {"rule", "auto"}}),
            "error: path 的文件类型不支持（只接受 txt / md）");
  std::int64_t project =
      tool("import_novel", {{"title", "书"}, {"path", novel.string()}, {"rule", "auto"}})["projectId"];
  EXPECT_EQ(tool("list_chapters", {{"projectId", project}}).size(), 2u);
}

class ProductTools : public ToolTest {};

TEST_F(ProductTools, UpsertCreatesMergesPointsAndRefusesFaults) {
  struct Case {
    ojson args;
    std::string expected;
  };
  const std::vector<Case> refusals = {
      {{{"brand", "b"}}, "error: 新建商品必须提供 name"},
      {{{"name", "x"}, {"colour", "red"}}, "error: 参数不合法：unknown field `colour`"},
      {{{"name", "x"}, {"specs", {{{"key", "k"}}}}}, "error: 参数不合法：missing field \"value\""},
      {{{"name", "x"}, {"points", {{{"text", "a"}, {"weight", 1}}}}},
       "error: 参数不合法：unknown field `weight`, expected one of `id`, `text`, `evidence`, `kind`, `enabled`, `orderIndex`"},
      {{{"name", "x"}, {"points", {{{"text", "轻薄"}}, {{"text", "轻薄。"}}}}},
       "error: 参数无效: points[1]：请求里有重复的卖点「轻薄。」"},
      {{{"productId", "1"}, {"name", "x"}}, "error: 参数 productId 必须是整数"},
      {{{"productId", 999}}, "notfound: 未找到: 商品 '999' 不存在"},
      {{{"name", " "}}, "error: 参数无效: 商品名称不能为空"},
  };
  for (const Case& c : refusals) EXPECT_EQ(failure("upsert_product", c.args), c.expected) << c.args.dump();
  EXPECT_EQ(failure("upsert_product", ojson::array()), "error: 参数必须是 JSON 对象");
  EXPECT_EQ(count("SELECT COUNT(*) FROM product"), 0);

  ojson created = tool("upsert_product", {{"name", "耳机"},
                                          {"specs", {{{"key", "重量"}, {"value", "5g"}}}},
                                          {"points", {{{"text", "轻薄"}}, {{"text", "续航长"}, {"kind", "benefit"}}}}});
  std::int64_t id = created["product"]["id"];
  ASSERT_EQ(created["points"].size(), 2u);
  EXPECT_EQ(created["product"]["specs"][0]["value"], "5g");

  // The same texts again add nothing; a new one is appended; the name stays.
  ojson merged =
      tool("upsert_product",
           {{"productId", id},
            {"brand", "牌"},
            {"points", {{{"text", "轻薄！"}}, {{"text", "降噪"}}, {{"text", "续航长"}, {"enabled", false}}}}});
  EXPECT_EQ(merged["product"]["name"], "耳机");
  EXPECT_EQ(merged["product"]["brand"], "牌");
  ASSERT_EQ(merged["points"].size(), 3u);
  EXPECT_EQ(merged["points"][1]["enabled"], false);
  std::int64_t first_point = merged["points"][0]["id"];
  // Faults of the points list are invalid input, like every other check of a point.
  ojson too_many = ojson::array();
  for (int i = 0; i < 98; ++i) too_many.push_back({{"text", fmt::format("新卖点{}", i)}});
  const std::vector<Case> point_refusals = {
      {ojson::array({ojson{{"id", 9999}, {"text", "x"}}}),
       "error: 参数无效: points[0]：卖点 9999 不属于该商品（或已删除）"},
      {ojson::array({ojson{{"id", first_point}, {"text", "a"}}, ojson{{"id", first_point}, {"text", "b"}}}),
       fmt::format("error: 参数无效: points[1]：请求里有两条指向同一个卖点 {}", first_point)},
      {ojson::array({ojson{{"id", first_point}, {"text", "降噪"}}}), "error: 参数无效: 已有相同的卖点「降噪」"},
      {too_many, "error: 参数无效: 该商品已有 3 条卖点，再新增 98 条将超过上限 100（最多还能新增 97 条）"},
  };
  for (const Case& c : point_refusals)
    EXPECT_EQ(failure("upsert_product", {{"productId", id}, {"points", c.args}}), c.expected) << c.args.dump();

  EXPECT_EQ(tool("get_product", {{"productId", id}})["points"].size(), 3u);
  EXPECT_EQ(failure("list_products", {{"search", 3}}), "error: 参数 search 必须是字符串");
  EXPECT_EQ(tool("list_products", {{"search", "耳"}}).size(), 1u);

  // A scoped token sees only products bound to works in its scope.
  std::int64_t work = new_work("书");
  rpc::RpcCaller scoped{"s", true, false, std::set<std::int64_t>{work}};
  auto listed = rpc::dispatch_rpc_tool(app.state(), *app.handle(), "list_products", nullptr, scoped);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, ojson::array());
  exec(fmt::format("UPDATE project SET product_id = {} WHERE id = {}", id, work));
  listed = rpc::dispatch_rpc_tool(app.state(), *app.handle(), "list_products", nullptr, scoped);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 1u);
}

// Every field of a product's input, named by its table, goes in through the
// tool's arguments and comes back stored, when created and when updated: a
// field added to the tables is written without another edit.
TEST_F(ProductTools, UpsertStoresEveryFieldOfTheInputTable) {
  auto arguments = [](std::string_view round) {
    ojson args = ojson::object();
    for_each_field<ProductInput>([&](const auto& field) {
      using Member = typename std::remove_cvref_t<decltype(field)>::Member;
      const std::string key = camel_case(field.key);
      const std::string text = fmt::format("{}-{}", field.key, round);
      if constexpr (std::is_same_v<Member, std::optional<std::vector<ProductSpec>>>) {
        args[key] = ojson::array({{{"key", text}, {"value", "v"}}});
      } else if constexpr (std::is_same_v<Member, std::optional<std::vector<std::string>>>) {
        args[key] = ojson::array({text});
      } else {
        args[key] = text;
      }
    });
    args["riskLevel"] = round == "1" ? "strict" : "normal";  // the one field with fixed values
    return args;
  };
  // The stored product as the tool's arguments name its fields.
  auto stored_as_arguments = [](const ojson& product) {
    ojson args = ojson::object();
    for_each_field<ProductInput>([&](const auto& field) { args[camel_case(field.key)] = product.at(field.key); });
    return args;
  };

  ojson created = tool("upsert_product", arguments("1"));
  EXPECT_EQ(stored_as_arguments(created["product"]), arguments("1"));
  ojson updated = tool("upsert_product", [&] {
    ojson args = arguments("2");
    args["productId"] = created["product"]["id"];
    return args;
  }());
  EXPECT_EQ(updated["product"]["id"], created["product"]["id"]);
  EXPECT_EQ(stored_as_arguments(updated["product"]), arguments("2"));
  EXPECT_EQ(stored_as_arguments(tool("get_product", {{"productId", created["product"]["id"]}})["product"]),
            arguments("2"));
}

TEST_F(ProductTools, ChecksReadTheirScope) {
  struct Case {
    const char* tool;
    ojson args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"check_compliance", {{"scope", "project"}}, "error: scope=project 需要参数 projectId（整数）"},
      {"check_compliance",
       {{"scope", "book"}},
       "error: scope「book」无效，可用：project / chapter / shot / product / text"},
      {"check_script_facts",
       {{"scope", "product"}, {"productId", 1}},
       "error: scope「product」无效，可用：project / chapter / shot / text"},
      {"check_compliance", {{"scope", "text"}, {"includeIgnored", "yes"}}, "error: 参数 includeIgnored 必须是布尔值"},
      {"check_compliance", {{"scope", "text"}}, "error: 缺少参数 text（非空字符串）"},
      {"check_compliance", {{"scope", "chapter"}, {"chapterId", 1.5}}, "error: 参数 chapterId 必须是整数"},
      {"check_script_facts", {{"scope", "project"}, {"projectId", 999}}, "notfound: 未找到: 作品 '999' 不存在"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.tool, c.args), c.expected) << c.tool << c.args.dump();
  ojson report = tool("check_compliance", {{"scope", " text "}, {"text", "全网最低价，国家级产品"}});
  EXPECT_GT(report["total_findings"].get<int>(), 0);
  ojson facts = tool("check_script_facts", {{"scope", "text"}, {"text", "续航 30 小时"}});
  EXPECT_TRUE(facts.contains("items"));
}

}  // namespace
}  // namespace quarnelle::testing
