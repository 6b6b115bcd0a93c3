// Import of project packages: a round trip of a seeded work, a crafted package
// for every refusal, limits with small values, and the complete rollback.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "package_fixture.h"
#include "services/project_package/package_import.h"
#include "shared/base64.h"
#include "shared/command_error.h"
#include "support/child_programs.h"
#include "support/fixture_files.h"
#include "support/killed_import.h"
#include "support/small_disk.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds export, import and a before-and-after count to the seeded work. Tests that expect success
// go through import; those that expect a refusal use call, or the importer function directly when
// they need limits of their own.
class PackageImport : public PackageTest {
 protected:
  // The work's id is part of the file name, so packages of different works can lie side by side in
  // one test.
  fs::path exported(std::int64_t work, bool media = true) {
    const fs::path dest = files.path() / fmt::format("work-{}.zip", work);
    ok("export_project_package", {{"projectId", work}, {"dest", dest.string()}, {"includeMedia", media}});
    return dest;
  }
  ojson import(const fs::path& package) { return ok("import_project_package", {{"src", package.string()}}); }
  std::string media_of(const std::string& relative) const { return file_bytes(app.data_dir() / relative); }

  // Everything an import could leave behind.
  struct Footprint {
    // The first nine are row counts of whole tables, not of one work, so a row left under any
    // project id changes them.
    std::int64_t projects, chapters, shots, products, points, ignores, variants, film_tasks, media_tasks;
    std::size_t media_entries;
    // Compares every field, so a single row or media entry left behind makes two footprints
    // differ.
    bool operator==(const Footprint&) const = default;
  };
  Footprint footprint() const {
    std::size_t entries = 0;
    std::error_code ignored;
    // A missing imported_media folder counts as 0, the same as an empty one. An import that
    // creates the folder and then fails may therefore leave it there empty, but a subfolder or
    // file inside it is counted.
    if (fs::exists(app.data_dir() / "imported_media"))
      for (auto it = fs::recursive_directory_iterator(app.data_dir() / "imported_media", ignored);
           it != fs::recursive_directory_iterator(); ++it)
        ++entries;
    // The values fill the struct by position, so their order must follow the declaration of
    // Footprint. The counts of type std::int64_t would swap without a word from the compiler.
    return {count("SELECT COUNT(*) FROM project"),         count("SELECT COUNT(*) FROM chapter"),
            count("SELECT COUNT(*) FROM storyboard_shot"), count("SELECT COUNT(*) FROM product"),
            count("SELECT COUNT(*) FROM product_point"),   count("SELECT COUNT(*) FROM compliance_ignore"),
            count("SELECT COUNT(*) FROM film_variant"),    count("SELECT COUNT(*) FROM film_task"),
            count("SELECT COUNT(*) FROM media_task"),      entries};
  }
};

// Exports the seeded work and imports it into the same database, so original and copy stand side
// by side. Ids have to differ, and references between records must lead to the copy's own rows;
// that is why the checks look ids up again under `copy`.
TEST_F(PackageImport, RoundTripRestoresEveryRecordWithNewIdsAndTheSameMediaBytes) {
  const std::int64_t work = seed_full_work();
  const fs::path package = exported(work);
  const ojson result = import(package);
  const std::int64_t copy = result["project_id"].get<std::int64_t>();
  ASSERT_NE(copy, work);
  EXPECT_EQ(result["title"], "雾港");
  EXPECT_EQ(result["chapters"], 2);
  EXPECT_EQ(result["characters"], 1);
  EXPECT_EQ(result["worldbuilding"], 1);
  EXPECT_EQ(result["timeline"], 1);
  EXPECT_EQ(result["shots"], 2);
  // cover, music, reference, a.png, b.png, video, film, own music
  EXPECT_EQ(result["media"], 8);
  // The project ignore with reason "other" and no text is refused by the
  // ignore rules and reported; the shot ignore arrives.
  ASSERT_EQ(result["warnings"].size(), 1u) << result.dump();
  // The whole text is compared. It names the id from the package, 2, because the refused record
  // was the second ignore row seeded and never got a row in the new work.
  EXPECT_EQ(result["warnings"][0],
            "合规忽略记录（原 id 2，词「第一」）没有导入，这一处在新作品里会照常提示：选择“其他”时必须填写理由");

  // fmt::runtime is needed as the SQL arrives as a parameter and cannot be checked at compile
  // time. Each query passed in has one {} for the copy's id.
  const auto scalar = [&](const std::string& sql) { return text(fmt::format(fmt::runtime(sql), copy)); };
  EXPECT_EQ(scalar("SELECT genre || '|' || summary || '|' || art_style || '|' || style_prompt || '|' || "
                   "content_type || '|' || word_goal FROM project WHERE id = {}"),
            "悬疑|海边小城|ink|冷峻|novel|90000");
  const std::string cover = scalar("SELECT cover_path FROM project WHERE id = {}");
  // The cover gets number 00000 and keeps its last name, so project_covers/cover.png becomes
  // 00000_cover.png in the folder of the new work.
  EXPECT_EQ(cover, fmt::format("imported_media/{}/00000_cover.png", copy));
  EXPECT_EQ(media_of(cover), "cover-bytes");
  EXPECT_EQ(media_of(scalar("SELECT bgm_path FROM project WHERE id = {}")), "music-bytes");
  EXPECT_EQ(scalar("SELECT CAST(bgm_volume AS TEXT) FROM project WHERE id = {}"), "0.35");

  // Records equal to the originals apart from ids, times and media paths.
  const auto chapters = [&](std::int64_t id) {
    // The inner SELECT sorts the rows before group_concat joins them, so that the two works are
    // compared chapter by chapter in reading order.
    return text(
        fmt::format("SELECT group_concat(title || ':' || content || ':' || word_count || ':' || order_index "
                    "|| ':' || outline || ':' || summary, ';') FROM (SELECT * FROM chapter WHERE project_id "
                    "= {} ORDER BY order_index)",
                    id));
  };
  EXPECT_EQ(chapters(copy), chapters(work));
  // IFNULL matters here: in SQL, joining text with NULL gives NULL, and group_concat leaves such
  // rows out. A shot without a seed would vanish from both sides and the comparison would still
  // succeed.
  const std::string shot_columns =
      "shot_no || ':' || scene || ':' || source || ':' || status || ':' || IFNULL(seed, '-') || ':' || characters || "
      "':' || video_prompt || ':' || image_prompt";
  const auto shots = [&](std::int64_t id) {
    return text(
        fmt::format("SELECT group_concat({}, ';') FROM (SELECT * FROM storyboard_shot WHERE project_id = {} "
                    "ORDER BY order_index)",
                    shot_columns, id));
  };
  EXPECT_EQ(shots(copy), shots(work));
  EXPECT_EQ(scalar("SELECT name || ':' || traits || ':' || image_prompt || ':' || voice_id || ':' || voice_style "
                   "FROM character WHERE project_id = {}"),
            "林:[\"沉默\",\"敏锐\"]:短发:v-1:低沉");
  EXPECT_EQ(media_of(scalar("SELECT ref_image_path FROM character WHERE project_id = {}")), "ref-bytes");
  // The expected chapter is looked up by title within the copy. A related_chapter_id carried over
  // unchanged would point at the original work's chapter and fail here.
  EXPECT_EQ(scalar("SELECT event || ':' || related_chapter_id FROM timeline WHERE project_id = {}"),
            fmt::format("灯灭:{}",
                        count(fmt::format("SELECT id FROM chapter WHERE project_id = {} AND title = '第二章'", copy))));

  // The product, its point and the bindings point at the new rows.
  const std::int64_t product = count(fmt::format("SELECT product_id FROM project WHERE id = {}", copy));
  // The product library is shared by all works, yet the import adds a product row of its own and
  // does not bind the copy to the one that was exported.
  EXPECT_NE(product, count(fmt::format("SELECT product_id FROM project WHERE id = {}", work)));
  EXPECT_EQ(text(fmt::format("SELECT name || ':' || risk_level || ':' || specs FROM product WHERE id = {}", product)),
            "护手霜:strict:[{\"key\":\"容量\",\"value\":\"50ml\"}]");
  // The join counts a shot when its point exists and belongs to the new product. Of the two seeded
  // shots one has a point, hence 1.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM storyboard_shot s JOIN product_point p ON s.point_id = p.id "
                              "WHERE s.project_id = {} AND p.product_id = {}",
                              copy, product)),
            1);

  // The shot picture is also a candidate: one file, one candidate for it.
  const std::int64_t shot_a =
      count(fmt::format("SELECT id FROM storyboard_shot WHERE project_id = {} AND shot_no = 1", copy));
  const std::string image = text(fmt::format("SELECT image_path FROM storyboard_shot WHERE id = {}", shot_a));
  EXPECT_EQ(media_of(image), "shot-a");
  // The comparison path = image yields 1 or 0, so ai:1 is the candidate that shares the shot's
  // file and user:0 is b.png. The third seeded candidate, notes/x.png, had no file and does not
  // arrive.
  EXPECT_EQ(text(fmt::format("SELECT group_concat(source || ':' || (path = '{}'), ',') FROM (SELECT * FROM "
                             "shot_image WHERE shot_id = {} ORDER BY id)",
                             image, shot_a)),
            "ai:1,user:0");
  // The ignore record has to follow its shot: target_id is the copy's first shot and not the id
  // stored in the package.
  EXPECT_EQ(text(fmt::format("SELECT target_kind || ':' || target_id || ':' || term FROM compliance_ignore WHERE "
                             "project_id = {}",
                             copy)),
            fmt::format("shot:{}:最", shot_a));

  // Tasks and variants.
  EXPECT_EQ(media_of(text(fmt::format("SELECT result_path FROM media_task mt JOIN storyboard_shot s ON mt.shot_id = "
                                      "s.id WHERE s.project_id = {} AND mt.status = 'done'",
                                      copy))),
            "video-bytes");
  // Shot ids and the music path sit inside the variant's JSON text, where no foreign key covers
  // them, so the import has to rewrite them there as well.
  const ojson params =
      ojson::parse(text(fmt::format("SELECT params FROM film_variant WHERE project_id = {} AND name = '竖版'", copy)));
  EXPECT_EQ(params["opening_shot_id"], shot_a);
  EXPECT_EQ(params["shuffle_shot_ids"].size(), 2u);
  EXPECT_EQ(params["shuffle_shot_ids"][0], shot_a);
  // The path was seeded with a blank on either side and still finds its file.
  EXPECT_EQ(media_of(params["bgm"]["path"].get<std::string>()), "own-music");
  const ojson inherit =
      ojson::parse(text(fmt::format("SELECT params FROM film_variant WHERE project_id = {} AND name = '横版'", copy)));
  // This variant was seeded with nothing but a version. The copy carries the project's music
  // written out, with its origin, its volume of 0.35 and a path that leads to the same bytes as
  // the project's own music.
  EXPECT_EQ(inherit["bgm"]["origin"], "project");
  EXPECT_EQ(inherit["bgm"]["volume"], 0.35);
  EXPECT_EQ(media_of(inherit["bgm"]["path"].get<std::string>()), "music-bytes");
  // The seeded value was -1; the copy holds this number in its place. Comparing as text avoids any
  // rounding on the way.
  EXPECT_EQ(
      text(fmt::format("SELECT CAST(seed AS TEXT) FROM film_variant WHERE project_id = {} AND name = '横版'", copy)),
      "9007199254740991");
  // The last part is 1 when the task is bound to a variant. Status, fingerprint and binding are
  // those of the first seeded film task.
  EXPECT_EQ(text(fmt::format("SELECT status || ':' || input_fingerprint || ':' || (variant_id IS NOT NULL) FROM "
                             "film_task WHERE project_id = {}",
                             copy)),
            "done:fp-1:1");
  EXPECT_EQ(media_of(text(fmt::format("SELECT result_path FROM film_task WHERE project_id = {}", copy))), "film-bytes");
  // No staging folder is left next to the work's media.
  std::size_t folders = 0;
  // The name of each entry must be the new work's id, which a staging folder's name would not be.
  for (const auto& entry : fs::directory_iterator(app.data_dir() / "imported_media")) {
    EXPECT_EQ(entry.path().filename(), std::to_string(copy));
    ++folders;
  }
  EXPECT_EQ(folders, 1u);
}

// Leaves the media out at export, which shows what becomes of each kind of reference: the cover
// turns NULL, the film task stays but is marked failed, and candidates for playback are not
// invented. Of the seeded media tasks the pending one remains, since it needs no file.
TEST_F(PackageImport, WithoutMediaTheRecordsArriveAndTheirFilesAreReported) {
  const std::int64_t work = seed_full_work();
  const ojson result = import(exported(work, false));
  const std::int64_t copy = result["project_id"].get<std::int64_t>();
  EXPECT_EQ(result["media"], 0);
  EXPECT_EQ(text(fmt::format("SELECT IFNULL(cover_path, 'none') FROM project WHERE id = {}", copy)), "none");
  EXPECT_EQ(text(fmt::format("SELECT status || ':' || IFNULL(error, '') FROM film_task WHERE project_id = {}", copy)),
            "failed:成片文件未随工程包导入");
  EXPECT_EQ(text(fmt::format("SELECT group_concat(mt.status) FROM media_task mt JOIN storyboard_shot s ON "
                             "mt.shot_id = s.id WHERE s.project_id = {}",
                             copy)),
            "pending");
  const auto warnings = result["warnings"].dump();
  // The two variants are worded differently: one named a music file itself, the other relied on
  // the project's.
  EXPECT_NE(warnings.find("成片变体「竖版」指定的背景音乐文件没有随包导入"), std::string::npos);
  EXPECT_NE(warnings.find("成片变体「横版」沿用作品背景音乐，但工程包里没有该音乐文件"), std::string::npos);
}

// ---- crafted packages -------------------------------------------------------

ojson small_manifest() {
  // The smallest manifest the import accepts; the crafted packages start from it and change one
  // thing. Lists such as products are absent altogether, which the import takes as empty.
  ojson manifest = ojson::object();
  manifest["format"] = "quarnelle-project";
  manifest["version"] = 1;
  // The project's id is 3, and records added to this manifest must give 3 as their project_id, as
  // one_shot_manifest does.
  manifest["project"] = ojson::parse(R"({"id":3,"title":"雾港","genre":"","summary":"","word_goal":0,
    "status":"草稿","art_style":"","style_prompt":"","style_sample":"","bgm_volume":0.2,"content_type":"novel",
    "word_count":0,"chapter_count":0,"created_at":"","updated_at":""})");
  return manifest;
}

ojson products(int how_many, int points_each = 0) {
  ojson list = ojson::array();
  // Ids start at 1 and names at 0: products(2) gives id 1 named 商品0 and id 2 named 商品1. The
  // refusal for too many points quotes 商品0 for product 1 for that reason.
  for (int i = 0; i < how_many; ++i) list.push_back({{"id", i + 1}, {"name", fmt::format("商品{}", i)}});
  (void)points_each;
  return list;
}

ojson points(std::int64_t product, int how_many, std::int64_t first_id = 1) {
  ojson list = ojson::array();
  // Ids count up from first_id, so points(1, 101) covers 1 to 101, and points(2, 1, 9) is a single
  // point with id 9 under product 2.
  for (int i = 0; i < how_many; ++i)
    list.push_back({{"id", first_id + i}, {"product_id", product}, {"text", fmt::format("卖点{}", i)}});
  return list;
}

// One crafted package with the error it must meet. The message is given by its beginning, because
// what follows may hold details such as a column number or a library's own wording.
struct RefusalCase {
  const char* name;
  std::function<std::vector<std::pair<std::string, std::string>>()> entries;  // empty: not a ZIP at all
  const char* code;
  const char* message_start;
  // Without a value the normal limits apply. Cases narrow a single limit by name, so that a few
  // bytes are enough to pass it.
  PackageImportLimits limits = {};
};

// gtest finds this overload through the namespace of RefusalCase and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// Applies `change` to a fresh small manifest, writes that as the first entry and puts `more`
// behind it in the given order.
std::vector<std::pair<std::string, std::string>> with_manifest(
    const std::function<void(ojson&)>& change, std::vector<std::pair<std::string, std::string>> more = {}) {
  ojson manifest = small_manifest();
  change(manifest);
  std::vector<std::pair<std::string, std::string>> entries{{"manifest.json", manifest.dump(2)}};
  for (auto& entry : more) entries.push_back(std::move(entry));
  return entries;
}

auto cover_at(std::string path) {
  // Captures the path by value, as the returned function is called after cover_at has ended.
  return [path](ojson& m) { m["project"]["cover_path"] = path; };
}

// Entries come from functions and not from finished lists, so a bulky package is built when its
// own case runs and not while the table is set up.
const RefusalCase kRefusals[] = {
    {"NotAZipArchive", nullptr, "INVALID_INPUT", "参数无效: 打开工程包失败: "},
    {"NoManifest",
     [] {
       return std::vector<std::pair<std::string, std::string>>{{"readme.txt", "hi"}};
     },
     "INVALID_INPUT", "参数无效: 不是有效的工程包（缺 manifest.json）"},
    {"FormatDiffersInCase", [] { return with_manifest([](ojson& m) { m["format"] = "Quarnelle-project"; }); },
     "INVALID_INPUT", "参数无效: 不是 Quarnelle 工程包"},
    {"ManifestMissesAKey", [] { return with_manifest([](ojson& m) { m["project"].erase("content_type"); }); },
     "INVALID_INPUT", "参数无效: 工程包 manifest 解析失败: missing field \"content_type\" at line"},
    {"DepthBomb",
     [] {
       std::string text = small_manifest().dump();
       // Position 1 is just behind the opening brace, so the nested lists are the first thing the
       // parser meets. They go 5000 deep against a limit of 256.
       text.insert(1, "\"bomb\":" + std::string(5000, '[') + std::string(5000, ']') + ",");
       return std::vector<std::pair<std::string, std::string>>{{"manifest.json", text}};
     },
     "INVALID_INPUT", "参数无效: 工程包 manifest 解析失败: nesting deeper than 256 levels at line 1"},
    {"HugeNumber",
     [] {
       std::string text = small_manifest().dump();
       const std::string version = "\"version\":1";
       // The search text has no blank after the colon because dump() without an argument writes
       // compact JSON. 4 << 20 makes a number of 4,194,304 digits, far beyond the 4096 characters
       // allowed.
       text.replace(text.find(version), version.size(), "\"version\":" + std::string(4 << 20, '7'));
       return std::vector<std::pair<std::string, std::string>>{{"manifest.json", text}};
     },
     "INVALID_INPUT", "参数无效: 工程包 manifest 解析失败: number longer than 4096 characters at line 1 column "},
    {"RunOfBlanks",
     [] {
       const std::string blanks = std::string(2 << 20, ' ') + "\n" + std::string(2 << 20, '\t') + "\r\n  ";
       return std::vector<std::pair<std::string, std::string>>{{"manifest.json", "{\"format\":" + blanks + "x}"}};
     },
     "INVALID_INPUT",
     "参数无效: 工程包 manifest 解析失败: syntax error while parsing value - invalid literal; last read: "
     "'\"format\": x' at line 3 column 3"},
    {"ManifestDeclaresTooMuch", [] { return with_manifest([](ojson&) {}); }, "INVALID_INPUT",
     "参数无效: 工程包 manifest.json 声明解压后 ", PackageImportLimits{.manifest_bytes = 100}},
    {"TooManyEntries",
     [] {
       // The manifest is an entry too: 1 + 65535 makes 65536, one more than the limit.
       auto entries = with_manifest([](ojson&) {});
       for (int i = 0; i < 65535; ++i) entries.emplace_back(fmt::format("media/{}", i), "");
       return entries;
     },
     "INVALID_INPUT", "参数无效: 工程包里有 65536 个条目，超过上限 65535，已拒绝导入"},
    {"TooManyProducts", [] { return with_manifest([](ojson& m) { m["products"] = products(1001); }); }, "INVALID_INPUT",
     "参数无效: 工程包里有 1001 个商品，超过上限 1000，已拒绝导入"},
    {"ProductIdTwice",
     [] {
       return with_manifest([](ojson& m) {
         m["products"] = products(2);
         // The ids were 1 and 2; now both are 1. References to product 1 would be ambiguous when
         // the import maps old ids to new ones.
         m["products"][1]["id"] = 1;
       });
     },
     "INVALID_INPUT", "参数无效: 工程包里的商品 id 1 出现了多次，包可能被手工改过，已拒绝导入"},
    {"PointIdTwiceUnderTwoProducts",
     [] {
       return with_manifest([](ojson& m) {
         m["products"] = products(2);
         // Point 9 appears once under each product. Shots refer to a point by its id alone, so ids
         // must be unique across the whole package and not just within a product.
         m["product_points"] = points(1, 1, 9);
         m["product_points"].push_back(points(2, 1, 9)[0]);
       });
     },
     "INVALID_INPUT", "参数无效: 工程包里的卖点 id 9 出现了多次，包可能被手工改过，已拒绝导入"},
    {"TooManyPointsForOneProduct",
     [] {
       return with_manifest([](ojson& m) {
         m["products"] = products(1);
         m["product_points"] = points(1, 101);
       });
     },
     "INVALID_INPUT", "参数无效: 工程包里的商品「商品0」有 101 条卖点，超过单商品上限 100，已拒绝导入"},
    {"MediaDeclaredBeyondTheFileLimit",
     [] {
       // The entry declares its true size, 10 bytes against a limit of 8, so the refusal can come
       // from the declaration alone. Entries that declare less than they hold have a test of their
       // own below.
       return with_manifest(cover_at("project_covers/c.png"), {{"media/project_covers/c.png", "0123456789"}});
     },
     "INVALID_INPUT",
     "参数无效: 工程包里的媒体 \"project_covers/c.png\" 声明解压后 10 字节 ≈ 0.00 MB，超过单个媒体上限 8 字节",
     PackageImportLimits{.media_file_bytes = 8}},
    {"MediaBeyondTheTotal",
     [] {
       return with_manifest(
           [](ojson& m) {
             // The cover passes with 10 of 15 bytes, and the music would bring the total to 20. As
             // the message counts 10 bytes already extracted, this case also checks that a file
             // written before the refusal is removed.
             m["project"]["cover_path"] = "project_covers/c.png";
             m["project"]["bgm_path"] = "project_bgm/m.mp3";
           },
           {{"media/project_covers/c.png", "0123456789"}, {"media/project_bgm/m.mp3", "0123456789"}});
     },
     "INVALID_INPUT",
     "参数无效: 工程包里的媒体 \"project_bgm/m.mp3\" 声明解压后 10 字节 ≈ 0.00 MB，加上已解出的 10 字节 ≈ 0.00 MB "
     "将超过总量上限 15 字节",
     PackageImportLimits{.media_total_bytes = 15}},
};

class PackageRefusal : public PackageImport, public ::testing::WithParamInterface<RefusalCase> {};

// Runs each crafted package through the importer and compares the footprint before and after. The
// importer is called directly, as the command used elsewhere gets a path and no limits.
TEST_P(PackageRefusal, RefusesBeforeWritingAnything) {
  const RefusalCase& c = GetParam();
  const fs::path package = files.path() / "crafted.zip";
  // An empty function stands for a file of plain text, which write_archive could not produce.
  if (c.entries) write_archive(package, c.entries());
  else std::ofstream(package) << "this is not a zip archive";
  const Footprint before = footprint();
  auto result = import_project_package_within(app.state(), app.data_dir(), package.string(), c.limits);
  ASSERT_FALSE(result.has_value());
  const CommandError error = to_command_error(result.error());
  EXPECT_EQ(error.code, c.code);
  // The start is compared, and on a mismatch no more than 300 bytes are printed, since a message
  // gone wrong could be megabytes long.
  EXPECT_TRUE(error.message.starts_with(c.message_start)) << error.message.substr(0, 300);
  // However large the package, the message quotes little of it.
  EXPECT_LT(error.message.size(), 512u);
  EXPECT_EQ(footprint(), before);
}

// The name becomes part of the test's name, so it has to be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Crafted, PackageRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageImport, AMissingFileIsAnInputOutputError) {
  expect_error(call("import_project_package", {{"src", (files.path() / "absent.zip").string()}}), "IO_ERROR",
               "IO 错误: No such file or directory (os error 2)");
}

TEST_F(PackageImport, AFolderOrPipeIsNoPackage) {
  const fs::path pipe = files.path() / "pipe.zip";
  // Opening a pipe for reading blocks until somebody writes to it, and nobody does here. An import
  // that opened the source before looking at its type would hang instead of answering.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& source : {files.path(), pipe})
    expect_error(call("import_project_package", {{"src", source.string()}}), "INVALID_INPUT",
                 "参数无效: 打开工程包失败: 不是普通文件");
}

// The limit holds for the library as a whole: 995 products plus 6 make 1001, so the package is
// refused although 6 is well within the limit for one package.
TEST_F(PackageImport, AFullProductLibraryRefusesAPackageWithProducts) {
  // The recursive query counts from 1 to 995 and inserts all the rows in one statement.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 995) "
      "INSERT INTO product (name) SELECT 'p' || i FROM n");
  const fs::path package = files.path() / "six.zip";
  write_archive(package, with_manifest([](ojson& m) { m["products"] = products(6); }));
  expect_error(call("import_project_package", {{"src", package.string()}}), "INVALID_INPUT",
               "参数无效: 商品库已有 995 个商品，工程包里有 6 个商品，导入后将超过库内上限 1000（最多还能导入 5 "
               "个），已拒绝导入");
  const fs::path none = files.path() / "none.zip";
  // With the library as it is, a package without products still goes through, so the count refuses
  // what would exceed it and nothing more.
  write_archive(none, with_manifest([](ojson&) {}));
  EXPECT_TRUE(call("import_project_package", {{"src", none.string()}}).is_ok());
}

// Forces a database error inside an otherwise good import. The rows and media files must both be
// gone afterwards; undoing the transaction covers the rows, while the files need cleaning up
// separately.
TEST_F(PackageImport, AFailureWhileWritingRollsEverythingBack) {
  const std::int64_t work = seed_full_work();
  const fs::path package = exported(work);
  // Aborts the first insert into film_variant. The seeded work has two variants, so the import is
  // certain to reach it.
  exec("CREATE TRIGGER refuse_variants BEFORE INSERT ON film_variant BEGIN SELECT RAISE(ABORT, 'forced'); END");
  const Footprint before = footprint();
  const auto reply = call("import_project_package", {{"src", package.string()}});
  ASSERT_FALSE(reply.is_ok());
  EXPECT_EQ(reply.value["code"], "DATABASE_ERROR");
  EXPECT_EQ(footprint(), before);
  exec("DROP TRIGGER refuse_variants");
  // The same package goes in once the trigger is dropped, which shows that the trigger caused the
  // failure and that the rollback left nothing in the way.
  EXPECT_TRUE(call("import_project_package", {{"src", package.string()}}).is_ok());
}

// Passes the check of the declared size by understating it, so that the limit has to be enforced
// while the data is being unpacked.
TEST_F(PackageImport, EntriesThatHoldMoreThanTheyDeclareAreCutAtTheCap) {
  struct Case {
    const char* name;
    PackageImportLimits limits;
    std::string entry;
    std::uint32_t declared;
    const char* message_start;
  };
  // The numbers are chosen to get past the declaration: 50 or 0 is below 100, 5 is below 8, and 0
  // is below 12. The picture really holds 20 bytes and so exceeds both media limits, and the
  // manifest is longer than 100.
  const Case cases[] = {
      {"manifest", PackageImportLimits{.manifest_bytes = 100}, "manifest.json", 50,
       "参数无效: 工程包 manifest.json 实际解压后，超过上限 100 字节 ≈ 0.00 MB，已拒绝导入"},
      {"manifest declaring nothing", PackageImportLimits{.manifest_bytes = 100}, "manifest.json", 0,
       "参数无效: 工程包 manifest.json 实际解压后，超过上限 100 字节 ≈ 0.00 MB，已拒绝导入"},
      {"one file", PackageImportLimits{.media_file_bytes = 8}, "media/project_covers/c.png", 5,
       "参数无效: 工程包里的媒体 \"project_covers/c.png\" 实际解压后超过单个媒体上限 8 字节 ≈ 0.00 MB（条目声明大小为 5 "
       "字节 ≈ 0.00 MB，与实际不符），已中止导入并清理已写出的文件"},
      {"total", PackageImportLimits{.media_total_bytes = 12}, "media/project_covers/c.png", 0,
       "参数无效: 工程包里的媒体 \"project_covers/c.png\" 实际解压后超过总量上限 12 字节 ≈ 0.00 MB（此前已解出 0 字节 ≈ "
       "0.00 MB）（条目声明大小为 0 字节 ≈ 0.00 MB，与实际不符），已中止导入并清理已写出的文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path package = files.path() / "lying.zip";
    write_archive(package, with_manifest(cover_at("project_covers/c.png"),
                                         {{"media/project_covers/c.png", "twenty bytes of data"}}));
    // The patch works on the closed archive and leaves the data alone, so the entry still unpacks
    // to its full length.
    patch_declared_size(package, c.entry, c.declared);
    const Footprint before = footprint();
    auto result = import_project_package_within(app.state(), app.data_dir(), package.string(), c.limits);
    ASSERT_FALSE(result.has_value());
    // Compared in full, unlike the refusals above, because the text states the declared size next
    // to the limit.
    EXPECT_EQ(to_command_error(result.error()).message, c.message_start);
    EXPECT_EQ(footprint(), before);
  }
  // Within the limits the ZIP reader refuses an entry whose size disagrees
  // with its data: the record gets no file and the rest is imported.
  const fs::path package = files.path() / "lying.zip";
  write_archive(package, with_manifest(cover_at("project_covers/c.png"),
                                       {{"media/project_covers/c.png", "twenty bytes of data"}}));
  // Declares 10 bytes for 20 under the default limits, so no cap is reached and the disagreement
  // itself is what counts.
  patch_declared_size(package, "media/project_covers/c.png", 10);
  auto result = import_project_package_within(app.state(), app.data_dir(), package.string(), {});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(count(fmt::format("SELECT cover_path IS NULL FROM project WHERE id = {}", result->project_id)), 1);
  // The partly unpacked file must not stay behind under the name it would have had.
  EXPECT_FALSE(fs::exists(app.data_dir() / "imported_media" / std::to_string(result->project_id) / "00000_c.png"));
}

// Every regular file below `root`, relative to it.
std::set<std::string> files_below(const fs::path& root) {
  std::set<std::string> found;
  // Folders are walked but not listed, so a tree of empty folders gives an empty set. A missing
  // root makes the iterator throw.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) found.insert(entry.path().lexically_relative(root).generic_string());
  return found;
}

TEST_F(PackageImport, AFullDiskFailsTheImportWithNothingLeftAndWithRoomItSucceeds) {
  const fs::path package = files.path() / "big.zip";
  // 3 << 20 is 3 MiB, ten times what the 300k disk can take, and well within the 16m it is given
  // later.
  const std::string picture(3 << 20, 'p');
  write_archive(package, with_manifest(cover_at("project_covers/c.png"), {{"media/project_covers/c.png", picture}}));
  const SmallDisk disk(app.data_dir() / "imported_media", "300k");
  // Mounting may not be permitted where the tests run; the test is then skipped and not failed.
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why_not();

  // Taken after the small disk is mounted, because the mount covers whatever the folder showed
  // before.
  const Footprint before = footprint();
  expect_error(
      call("import_project_package", {{"src", package.string()}}), "IO_ERROR",
      "IO 错误: 磁盘空间已满，工程包没有导入（已有的作品保持原样，已写出的文件已清理）：请清理磁盘、腾出空间后重新导入");
  EXPECT_EQ(footprint(), before);

  // The package is unchanged, so the second import shows that room was all that was lacking.
  ASSERT_TRUE(disk.resize("16m"));
  const ojson result = import(package);
  EXPECT_EQ(result["media"], 1);
  EXPECT_EQ(media_of(text(
                fmt::format("SELECT cover_path FROM project WHERE id = {}", result["project_id"].get<std::int64_t>()))),
            picture);
}

// A folder already named by the id the next work is given (it appeared
// while the program ran) belongs to no work of this database: the import
// moves it aside whole and starts its own.
TEST_F(PackageImport, AFolderLeftAtTheNextIdIsNotTakenIntoTheNewWork) {
  // Without an earlier work sqlite_sequence would have no row for project, and the next id could
  // not be worked out from it.
  new_work("先有的作品");
  // SQLite keeps the last id given in seq and hands out the following one, so the test can prepare
  // the folder before the work exists.
  const std::int64_t next = count("SELECT seq FROM sqlite_sequence WHERE name = 'project'") + 1;
  const fs::path media = app.data_dir() / "imported_media";
  const fs::path stray = media / std::to_string(next);
  // Has the very name the import gives its cover, so a folder taken over as it stands would mix or
  // overwrite the two pictures.
  write_fixture_file(stray / "00000_c.png", "stray picture");
  write_fixture_file(stray / "00001_film.mp4", "stray film");
  const fs::path package = files.path() / "cover.zip";
  write_archive(package, with_manifest(cover_at("project_covers/c.png"), {{"media/project_covers/c.png", "cover"}}));

  const ojson result = import(package);
  ASSERT_EQ(result["project_id"], next);
  EXPECT_EQ(files_below(stray), std::set<std::string>{"00000_c.png"});
  EXPECT_EQ(media_of(text(fmt::format("SELECT cover_path FROM project WHERE id = {}", next))), "cover");
  std::vector<fs::path> aside;
  // Collects the folders whose names start with 未入库, the id and a dash. What follows is left open,
  // and exactly one is expected.
  for (const auto& entry : fs::directory_iterator(media))
    if (entry.path().filename().string().starts_with(fmt::format("未入库-{}-", next))) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(file_bytes(aside[0] / "00000_c.png"), "stray picture");
  EXPECT_EQ(file_bytes(aside[0] / "00001_film.mp4"), "stray film");
  // Three files are the new cover and the two strays; a marker left by the import would be a
  // fourth.
  EXPECT_EQ(files_below(media).size(), 3u) << "no marker is left once the import has committed";
}

// Declared early because PackageImportAcrossStarts uses it, while the definition stands further
// down with the tests on media names.
ojson one_shot_manifest(const std::string& image_path);

// Every media file below the data directory's imported_media, by its bytes.
std::multiset<std::string> media_contents(const fs::path& data_dir) {
  // Compares by content and not by path, since start-up may move files to other folders. A
  // multiset also notices when one of two equal files is lost.
  std::multiset<std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(data_dir / "imported_media"))
    if (entry.is_regular_file()) contents.insert(file_bytes(entry.path()));
  return contents;
}

// For tests that start their own TestApp and so cannot use the helpers of the PackageTest fixture.
// A failed command is recorded, and its reply is still returned.
ojson invoke_ok(const TestApp& app, std::string_view command, const ojson& args) {
  CommandReply reply = app.invoke(command, args);
  EXPECT_EQ(reply.kind, CommandReplyKind::ok) << command << " -> " << reply.value.dump();
  return reply.value;
}

// Restarts of one data directory: what an earlier run left in
// imported_media meets the start-up and the next import.
class PackageImportAcrossStarts : public ::testing::Test {
 protected:
  // Makes a package with two media files. Giving each its own bytes lets media_contents tell which
  // package a file came from.
  fs::path package_with(const std::string& name, const std::string& cover, const std::string& picture) {
    ojson manifest = one_shot_manifest("storyboard_images/p.png");
    manifest["project"]["cover_path"] = "project_covers/c.png";
    const fs::path package = files.path() / name;
    write_archive(package, {{"manifest.json", manifest.dump()},
                            {"media/project_covers/c.png", cover},
                            {"media/storyboard_images/p.png", picture}});
    return package;
  }
  std::int64_t import(const TestApp& app, const fs::path& package) {
    return invoke_ok(app, "import_project_package", {{"src", package.string()}})["project_id"].get<std::int64_t>();
  }

  // Belongs to the test and not to an app, so one TestApp after another can open the same
  // directory, which is how a restart is played out.
  TempDataDir dir;
  TempDir files{"quarnelle-package"};
};

// A backup of app.db put back after two imports: the database never gave the
// imports' ids, and start-up keeps every file of theirs.
TEST_F(PackageImportAcrossStarts, RestoringAnOlderDatabaseKeepsEveryMediaFile) {
  {
    // The inner block closes the app, and with it the database, before app.db is copied.
    TestApp app(dir.path());
    invoke_ok(app, "create_project", {{"input", {{"title", "先有的作品"}}}});
  }
  const fs::path saved = files.path() / "app.db.saved";
  fs::copy_file(dir / "app.db", saved);
  std::multiset<std::string> imported;
  {
    TestApp app(dir.path());
    // The existing work took id 1, so the imports get 2 and 3. The saved database knows of
    // neither.
    EXPECT_EQ(import(app, package_with("a.zip", "cover a", "picture a")), 2);
    EXPECT_EQ(import(app, package_with("b.zip", "cover b", "picture b")), 3);
    imported = media_contents(dir.path());
  }
  ASSERT_EQ(imported.size(), 4u);
  // SQLite's side files belong to the newer database. Left in place, they could be applied to the
  // restored app.db and bring the imports back or damage it.
  for (auto side : {"-wal", "-shm"}) fs::remove(dir / fmt::format("app.db{}", side));
  fs::copy_file(saved, dir / "app.db", fs::copy_options::overwrite_existing);

  TestApp app(dir.path());
  // Starting the app has moved the files but lost none: the contents are equal while the folders 2
  // and 3 are gone.
  EXPECT_EQ(media_contents(dir.path()), imported);
  EXPECT_FALSE(fs::exists(dir / "imported_media" / "2"));
  EXPECT_FALSE(fs::exists(dir / "imported_media" / "3"));
  // The next work takes id 2 again and finds its folder empty.
  EXPECT_EQ(import(app, package_with("c.zip", "cover c", "picture c")), 2);
  EXPECT_EQ(files_below(dir / "imported_media" / "2"), (std::set<std::string>{"00000_c.png", "00001_p.png"}));
  EXPECT_EQ(file_bytes(dir / "imported_media" / "2" / "00000_c.png"), "cover c");
  std::multiset<std::string> now = imported;
  // The older files must still be there after the new import, now joined by its two.
  now.insert({"cover c", "picture c"});
  EXPECT_EQ(media_contents(dir.path()), now);
}

// An import killed after its move and before its commit leaves its folder,
// marked as its own, at the id the next work is given again (and maybe its
// staging folder of a second import killed earlier): start-up removes them,
// and the next import has that id to itself.
TEST_F(PackageImportAcrossStarts, WhatAKilledImportLeftIsGoneBeforeTheNextImport) {
  {
    TestApp app(dir.path());
    invoke_ok(app, "create_project", {{"input", {{"title", "先有的作品"}}}});
  }
  const fs::path media = dir / "imported_media";
  // Uses the same file names as the import further down, so leftovers would show up as wrong bytes
  // and not just as extra files.
  write_fixture_file(media / "2" / "00000_c.png", "half-imported cover");
  write_fixture_file(media / "2" / "00001_p.png", "half-imported picture");
  write_fixture_file(media / ".incoming-77" / "00000_c.png", "staged cover");
  // The marker is what sets this folder apart from a stray one: with it start-up may delete the
  // folder, whereas unmarked files are moved aside and kept.
  ASSERT_TRUE(leave_import_marker(media, 2));

  TestApp app(dir.path());
  // Checked before the import, so the cleaning is known to be the work of start-up.
  EXPECT_TRUE(files_below(media).empty());
  EXPECT_EQ(import(app, package_with("a.zip", "cover a", "picture a")), 2);
  EXPECT_EQ(files_below(media), (std::set<std::string>{"2/00000_c.png", "2/00001_p.png"}));
  EXPECT_EQ(file_bytes(media / "2" / "00001_p.png"), "picture a");
}

// An import in a process of its own, so that its peak memory can be read:
// sets up in <words[0]>, imports <words[1]>, and writes the answer (the error
// message, or "imported") to <words[2]> and the process's peak in MiB to
// <words[3]>.
const bool import_registered = register_child_role("import_package", [](const ChildWords& words) {
  auto state = setup_headless(words.at(0), nullptr);
  // A non-zero exit reaches the test through run_child_program and fails it there, before it looks
  // for the answer files.
  if (!state) return 1;
  auto result = import_project_package_within(**state, words.at(0), words.at(1), {});
  std::ofstream(words.at(2), std::ios::binary)
      << (result ? std::string("imported") : to_command_error(result.error()).message);
  // Read after the import has finished, as the peak covers the process from its start.
  std::ofstream(words.at(3)) << peak_resident_mib();
  return 0;
});

TEST_F(PackageImport, ABrokenTokenOf200MiBIsRefusedShortlyWithinBoundedMemory) {
  const fs::path package = files.path() / "token.zip";
  {
    // A title that never ends: about 200 KiB once deflated.
    std::string manifest = R"({"format":"quarnelle-project","version":1,"project":{"id":1,"title":")";
    // 200 << 20 is 209,715,200 bytes, over six times the 33,554,432 allowed for one string. The
    // missing closing quote means that the parser never finds the end of the title.
    manifest.append(std::size_t{200} << 20, 'a');
    write_archive(package, {{"manifest.json", manifest}});
  }
  // The child sets up a data directory of its own, because this test's app is already using the
  // other one.
  TempDataDir child_dir;
  const fs::path answer = files.path() / "answer.txt";
  const fs::path peak = files.path() / "peak.txt";
  ASSERT_EQ(run_child_program("import_package",
                              {child_dir.path().string(), package.string(), answer.string(), peak.string()}),
            0);
  const std::string message = file_bytes(answer);
  const long peak_mib = std::stol(file_bytes(peak));
  EXPECT_TRUE(
      message.starts_with("参数无效: 工程包 manifest 解析失败: string longer than 33554432 bytes at line 1 column "))
      << message.substr(0, 300);
  EXPECT_LT(message.size(), 512u);
  // A peak of 0 would mean that the measurement failed, and it would pass the upper bound
  // unnoticed.
  ASSERT_GT(peak_mib, 0);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps freed memory in quarantine
  // Leaves room for the text of 200 MiB once but not twice, so an extra full copy made by the
  // parser or the message would fail here.
  EXPECT_LT(peak_mib, 400);
#endif
}

// A package manifest with one chapter and one shot (id 5) whose picture is
// stored as `image_path`.
ojson one_shot_manifest(const std::string& image_path) {
  ojson manifest = small_manifest();
  // Volume and summary hold just blanks, and the shot's source has blanks around it, so that tests
  // can see them trimmed on import.
  manifest["chapters"] = ojson::parse(R"([{"id":1,"project_id":3,"volume":"  ","title":"一","content":"c",
    "word_count":1,"order_index":0,"outline":"","summary":"  ","created_at":"","updated_at":""}])");
  ojson shot = ojson::parse(R"({"id":5,"project_id":3,"chapter_id":1,"shot_no":1,"order_index":0,"scene":"",
    "shot_type":"","characters":[],"action":"","dialogue":"","narration":"","emotion":"","camera":"",
    "image_prompt":"p","negative_prompt":"","notes":"","status":"done","created_at":"","updated_at":"",
    "source":" user "})");
  shot["image_path"] = image_path;
  manifest["storyboard_shots"] = {shot};
  return manifest;
}

TEST_F(PackageImport, MediaNamesAreNumberedAndSharedPathsExtractedOnce) {
  // Three paths end in x.png and must not overwrite one another, while a path used twice must give
  // one file.
  ojson manifest = one_shot_manifest("storyboard_images/x.png");
  // Backslashes in the record stand for the slashes in the entry name
  // media/project_covers/a/x.png.
  manifest["project"]["cover_path"] = "project_covers\\a\\x.png";
  // The first candidate shares the shot's path and has the source "legacy", which arrives as "ai";
  // the second has a file of its own and keeps "import".
  manifest["shot_images"] = ojson::parse(R"([{"id":1,"shot_id":5,"path":"storyboard_images/x.png","source":"legacy",
    "created_at":""},{"id":2,"shot_id":5,"path":"character_refs/x.png","source":"import","created_at":""}])");
  const fs::path package = files.path() / "names.zip";
  write_archive(package, {{"manifest.json", manifest.dump()},
                          {"media/project_covers/a/x.png", "cover"},
                          {"media/storyboard_images/x.png", "image"},
                          {"media/character_refs/x.png", "other"}});
  const ojson result = import(package);
  const std::int64_t copy = result["project_id"].get<std::int64_t>();
  // Four references, three files: the cover is 00000, the shot's picture 00001 and the other
  // candidate 00002.
  EXPECT_EQ(result["media"], 3);
  EXPECT_EQ(text(fmt::format("SELECT cover_path FROM project WHERE id = {}", copy)),
            fmt::format("imported_media/{}/00000_x.png", copy));
  EXPECT_EQ(text(fmt::format("SELECT image_path || '|' || source FROM storyboard_shot WHERE project_id = {}", copy)),
            fmt::format("imported_media/{}/00001_x.png|user", copy));
  EXPECT_EQ(text(fmt::format("SELECT group_concat(path || ':' || source, ',') FROM (SELECT si.* FROM shot_image si "
                             "JOIN storyboard_shot s ON si.shot_id = s.id WHERE s.project_id = {} ORDER BY si.id)",
                             copy)),
            fmt::format("imported_media/{0}/00001_x.png:ai,imported_media/{0}/00002_x.png:import", copy));
  EXPECT_EQ(text(fmt::format("SELECT volume || '|' || summary FROM chapter WHERE project_id = {}", copy)), "|");
}

TEST_F(PackageImport, EntryNamesAreOnlyLookedUpAndNeverWrittenTo) {
  struct Case {
    const char* name;
    std::string image_path;  // as the shot record stores it
    std::string entry;       // the entry that holds the picture
    std::string file;        // the picture's file in the new work's folder
  };
  // The file name in the new folder is a number and the last part of the recorded path, so leading
  // climbs and slashes drop out. A path that ends in .. has no usable last part and gets the name
  // media.
  const Case cases[] = {
      {"backslashes of a Windows install", "storyboard_images\\a\\b.png", "media/storyboard_images/a/b.png",
       "00000_b.png"},
      {"climbing out", "../../../evil.png", "media/../../../evil.png", "00000_evil.png"},
      {"absolute", "/evil.png", "media//evil.png", "00000_evil.png"},
      {"ending in a climb", "storyboard_images\\..", "media/storyboard_images/..", "00000_media"},
  };
  // Looks one level above the data directory, so that a file written beside it is noticed as well.
  // That is why the paths below begin with data/.
  const fs::path outside = app.data_dir().parent_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path package = files.path() / "names.zip";
    // Beside the named entry: entries no record names, with names that would
    // leave the media folder if they were used as paths.
    write_archive(package, {{"manifest.json", one_shot_manifest(c.image_path).dump()},
                            {c.entry, "picture"},
                            {(outside / "absolute.png").string(), "stray"},
                            {"../climbed.png", "stray"},
                            {"media\\..\\..\\backslashed.png", "stray"},
                            {"media/storyboard_images/unnamed.png", "stray"}});
    // Taken anew for each case, as the files of earlier imports stay where they are.
    const std::set<std::string> before = files_below(outside);
    const std::int64_t copy = import(package)["project_id"].get<std::int64_t>();

    const std::string folder = fmt::format("imported_media/{}/", copy);
    const std::int64_t shot = count(fmt::format("SELECT id FROM storyboard_shot WHERE project_id = {}", copy));
    EXPECT_EQ(text(fmt::format("SELECT image_path FROM storyboard_shot WHERE id = {}", shot)), folder + c.file);
    const std::string url = ok("read_storyboard_image", {{"shotId", shot}}).get<std::string>();
    // The 8 skips the marker ;base64, itself, which leaves the encoded picture.
    const auto picture = base64_decode(url.substr(url.find(";base64,") + 8));
    ASSERT_TRUE(picture.has_value()) << url;
    EXPECT_EQ(*picture, "picture");

    // The database and the RPC host's endpoint file (written through a
    // temporary file once the host has started, which may be after the first
    // import) are the app's own.
    std::vector<std::string> written;
    for (const std::string& file : files_below(outside))
      if (!before.contains(file) && !file.starts_with("data/app.db") && file != "data/mcp-rpc.json" &&
          !file.starts_with("data/.mcp-rpc.json."))
        written.push_back(file);
    // Comparing with a list of one proves two things at once: the picture was written, and none of
    // the stray entries was.
    EXPECT_EQ(written, std::vector<std::string>{"data/" + folder + c.file});
  }
}

}  // namespace
}  // namespace quarnelle::testing
