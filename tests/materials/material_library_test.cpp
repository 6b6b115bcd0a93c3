// The material library commands: add, list and search, bind, update, delete.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "material_fixture.h"
#include "runtime/serial_worker.h"
#include "support/time_bound.h"

namespace quarnelle::testing {
namespace {

// Drives the material commands by name through the fixture and checks their effects in up to three
// places: the reply, the material_library row and the copied file under the data directory. Ids
// and paths taken from an add reply feed the later bind, update, delete and list calls, so add has
// to work for the rest to mean anything. Files are read back whole and in binary, which lets a
// copy be compared byte for byte with what was written. The last test differs: it posts its calls
// to a SerialWorker while a second thread keeps replacing the source file.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Keeps the order of the reply, so comparing two id vectors checks the sorting as well as the
// filtering.
std::vector<std::int64_t> ids_of(const ojson& items) {
  std::vector<std::int64_t> ids;
  for (const auto& item : items) ids.push_back(item["id"].get<std::int64_t>());
  return ids;
}

using MaterialLibrary = MaterialTest;

// The kind and the lower-cased extension follow the last dot of the source name, whatever its
// case: "Clip.MOV" gives video, title "Clip" and extension mov. Earlier dots stay in the title, as
// in "课件.v2". A name without a dot falls back to video and mp4.
TEST_F(MaterialLibrary, AddCopiesTheFileUnderAStampedNameWithKindAndTitleFromTheName) {
  struct Case {
    std::string source;
    std::string kind;
    std::string title;
    std::string extension;
  };
  const Case cases[] = {
      {"Clip.MOV", "video", "Clip", "mov"},   {"diagram.PNG", "image", "diagram", "png"},
      {"noext", "video", "noext", "mp4"},     {"课件.v2.webm", "video", "课件.v2", "webm"},
      {"scan.tiff", "image", "scan", "tiff"},
  };
  for (const auto& c : cases) {
    // The content differs per case, so a copy taken from the wrong source would show up.
    const std::string bytes = "bytes of " + c.source;
    const ojson item = add(c.source, bytes);
    const std::string path = item["file_path"].get<std::string>();
    // The optional _n part admits a name that was numbered because its stamp was already taken.
    // regex_match has to cover the whole path, so an extra directory or a trailing piece fails.
    EXPECT_TRUE(std::regex_match(path, std::regex(R"(materials/mat_\d{17}(_\d+)?\.)" + c.extension))) << path;
    EXPECT_EQ(file_bytes(app.data_dir() / path), bytes) << c.source;
    EXPECT_EQ(item["kind"], c.kind) << c.source;
    EXPECT_EQ(item["title"], c.title) << c.source;
    // Keywords start out equal to the title; a later title update does not carry them along.
    EXPECT_EQ(item["keywords"], c.title) << c.source;
  }
}

// Unset values come in two forms: duration and thumbnail are present as null, while product_id and
// prefer_opening are missing from the object altogether. The key list is compared in reply order.
TEST_F(MaterialLibrary, ANewItemHasTheDefaultsAndLeavesOutUnsetKeys) {
  const ojson item = add("a.png");
  std::vector<std::string> keys;
  for (const auto& [key, value] : item.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "file_path", "kind", "visual_kind", "source", "title", "description",
                                            "tags", "keywords", "duration", "thumbnail", "created_at", "updated_at"}));
  EXPECT_EQ(item["source"], "private");
  EXPECT_EQ(item["visual_kind"], "");
  EXPECT_EQ(item["description"], "");
  EXPECT_EQ(item["tags"], ojson::array());
  EXPECT_TRUE(item["duration"].is_null());
  EXPECT_TRUE(item["thumbnail"].is_null());
  // An empty tag list is stored as the JSON text "[]", not as NULL or an empty string.
  EXPECT_EQ(text(fmt::format("SELECT tags FROM material_library WHERE id = {}", item["id"].get<std::int64_t>())), "[]");
}

TEST_F(MaterialLibrary, AddsWithinOneMillisecondKeepTheirOwnFiles) {
  // The manual clock never moves: both stamps are the same.
  const ojson first = add("same.mp4", "first");
  const ojson second = add("same.mp4", "second");
  // Fatal on failure, because with one shared path the two reads below would only look at the same
  // file twice.
  ASSERT_NE(first["file_path"], second["file_path"]);
  EXPECT_EQ(file_bytes(app.data_dir() / first["file_path"].get<std::string>()), "first");
  EXPECT_EQ(file_bytes(app.data_dir() / second["file_path"].get<std::string>()), "second");
}

TEST_F(MaterialLibrary, AddRefusesMissingSourcesAndProductsBeforeCopying) {
  const std::int64_t gone = new_product("下架商品");
  // A product row that still exists but has deleted_at set must be refused just like one that was
  // never there.
  exec(fmt::format("UPDATE product SET deleted_at = datetime('now') WHERE id = {}", gone));
  // A directory with a video-like name: the path exists, yet it is not a file that can be copied.
  std::filesystem::create_directories(sources.path() / "folder.mp4");
  struct Case {
    ojson args;
    std::string code;
    std::string message;
  };
  // The path is taken literally, so the leading space is not trimmed and the padded path counts as
  // missing. In the last case the source is usable, which leaves the deleted product as the only
  // reason to refuse.
  const Case cases[] = {
      {{{"srcPath", (sources.path() / "missing.mp4").string()}}, "INVALID_INPUT", "参数无效: 素材文件不存在"},
      {{{"srcPath", (sources.path() / "folder.mp4").string()}}, "INVALID_INPUT", "参数无效: 素材文件不存在"},
      {{{"srcPath", " " + source_file("padded.mp4").string()}}, "INVALID_INPUT", "参数无效: 素材文件不存在"},
      {{{"srcPath", source_file("ok.mp4").string()}, {"productId", gone}},
       "NOT_FOUND",
       fmt::format("未找到: 商品 '{}' 不存在", gone)},
  };
  for (const auto& c : cases) expect_error(call("material_add", c.args), c.code, c.message);
  EXPECT_EQ(count("SELECT COUNT(*) FROM material_library"), 0);
  // Passes when the directory was never created or is empty. The exists check has to come first,
  // since is_empty throws on a path that is not there.
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "materials") &&
               !std::filesystem::is_empty(app.data_dir() / "materials"));
}

TEST_F(MaterialLibrary, AddWithAProductBindsIt) {
  const std::int64_t product = new_product("保温杯");
  const ojson item = ok("material_add", {{"srcPath", source_file("cup.jpg").string()}, {"productId", product}});
  EXPECT_EQ(item["product_id"], product);
}

// Rows are added in the order general, p3, p4, a_b, axb, so the expected id lists read backwards
// from that.
TEST_F(MaterialLibrary, ListFiltersByScopeAndSearchNewestFirst) {
  const std::int64_t p3 = new_product("三号");
  const std::int64_t p4 = new_product("四号");
  const std::int64_t general = add("general.mp4")["id"];
  const std::int64_t of_p3 = add("p3.mp4")["id"];
  const std::int64_t of_p4 = add("p4.mp4")["id"];
  const std::int64_t underscore = add("a_b.png")["id"];
  const std::int64_t axb = add("axb.png")["id"];
  ok("material_set_product", {{"id", of_p3}, {"productId", p3}});
  ok("material_set_product", {{"id", of_p4}, {"productId", p4}});
  // Puts words into the tags and the description that the title lacks, so the two searches for
  // them can only hit through those columns.
  ok("material_update", {{"id", general}, {"input", {{"tags", {"城市夜景"}}, {"description", "航拍"}}}});

  struct Case {
    ojson args;
    std::vector<std::int64_t> expected;
  };
  // A null scope or search means the same as leaving it out, and so does a search of blanks, since
  // the text is trimmed. The product scope returns only that product's rows; product_or_general
  // adds the unbound ones but still leaves out p4's. Scope and search must both hold: "p4" names a
  // bound material, so together with the general scope nothing is left.
  const Case cases[] = {
      {ojson::object(), {axb, underscore, of_p4, of_p3, general}},
      {{{"scope", nullptr}, {"search", nullptr}}, {axb, underscore, of_p4, of_p3, general}},
      {{{"scope", {{"kind", "all"}}}}, {axb, underscore, of_p4, of_p3, general}},
      {{{"scope", {{"kind", "general"}}}}, {axb, underscore, general}},
      {{{"scope", {{"kind", "product"}, {"product_id", p3}}}}, {of_p3}},
      {{{"scope", {{"kind", "product_or_general"}, {"product_id", p3}}}}, {axb, underscore, of_p3, general}},
      {{{"search", "  "}}, {axb, underscore, of_p4, of_p3, general}},
      {{{"search", " a_b "}}, {axb, underscore}},  // "_" matches any one character
      {{{"search", "夜景"}}, {general}},           // in the tags text
      {{{"search", "航拍"}}, {general}},           // in the description
      {{{"search", "p4"}, {"scope", {{"kind", "general"}}}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_of(ok("material_list", c.args)), c.expected) << c.args.dump();

  // An unknown scope kind, or a product scope without its product_id, is an argument error and not
  // an empty list.
  const CommandReply bad = call("material_list", {{"scope", {{"kind", "bogus"}}}});
  EXPECT_EQ(bad.kind, CommandReplyKind::argument_error) << bad.value.dump();
  const CommandReply no_product = call("material_list", {{"scope", {{"kind", "product"}}}});
  EXPECT_EQ(no_product.kind, CommandReplyKind::argument_error) << no_product.value.dump();
}

TEST_F(MaterialLibrary, SetProductChecksTheProductFirstAndNeedsALiveMaterial) {
  const std::int64_t product = new_product("保温杯");
  const std::int64_t id = add("cup.png")["id"];
  const std::int64_t other = add("other.png")["id"];
  ok("material_delete", {{"id", other}});

  EXPECT_TRUE(ok("material_set_product", {{"id", id}, {"productId", product}}).is_null());
  // count returns the single integer a query yields, here the bound product's id rather than a
  // number of rows.
  EXPECT_EQ(count(fmt::format("SELECT product_id FROM material_library WHERE id = {}", id)), product);

  // A rebind to an unknown product fails and must leave the earlier binding in place, which the
  // next query confirms.
  expect_error(call("material_set_product", {{"id", id}, {"productId", 999}}), "NOT_FOUND",
               "未找到: 商品 '999' 不存在");
  EXPECT_EQ(count(fmt::format("SELECT product_id FROM material_library WHERE id = {}", id)), product);
  // The product is valid here, so the error is about the material: a soft-deleted one is reported
  // as not found.
  expect_error(call("material_set_product", {{"id", other}, {"productId", product}}), "NOT_FOUND",
               fmt::format("未找到: 素材 '{}' 不存在", other));
  expect_error(call("material_set_product", {{"id", 999}}), "NOT_FOUND", "未找到: 素材 '999' 不存在");

  // A null productId unbinds the material, and the column goes back to SQL NULL.
  ok("material_set_product", {{"id", id}, {"productId", nullptr}});
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM material_library WHERE id = {} AND product_id IS NULL", id)), 1);
}

TEST_F(MaterialLibrary, UpdateWritesOnlyTheGivenFields) {
  const std::int64_t id = add("clip.mp4")["id"];
  // Back-dated so that the update's new timestamp is certain to differ, even when add and update
  // fall within the same second.
  exec(fmt::format("UPDATE material_library SET updated_at = '2000-01-01 00:00:00' WHERE id = {}", id));
  ASSERT_EQ(ok("material_update", {{"id", id}, {"input", {{"title", " 新标题 "}}}}), true);
  ojson item = ok("material_list")[0];
  // The title is stored as given, with its outer spaces.
  EXPECT_EQ(item["title"], " 新标题 ");
  EXPECT_EQ(item["keywords"], "clip");
  EXPECT_NE(item["updated_at"], "2000-01-01 00:00:00");

  ok("material_update",
     {{"id", id}, {"input", {{"tags", {"图表", "增长"}}, {"visual_kind", "图表"}, {"prefer_opening", true}}}});
  item = ok("material_list")[0];
  EXPECT_EQ(item["tags"], ojson({"图表", "增长"}));
  EXPECT_EQ(item["prefer_opening"], true);
  EXPECT_EQ(item["title"], " 新标题 ");
  EXPECT_EQ(text(fmt::format("SELECT tags FROM material_library WHERE id = {}", id)), R"(["图表","增长"])");

  ok("material_update", {{"id", id}, {"input", {{"tags", ojson::array()}, {"prefer_opening", false}}}});
  item = ok("material_list")[0];
  EXPECT_EQ(text(fmt::format("SELECT tags FROM material_library WHERE id = {}", id)), "[]");
  // Turning the flag off removes the key from the reply instead of showing false.
  EXPECT_FALSE(item.contains("prefer_opening"));
  EXPECT_EQ(item["visual_kind"], "图表");

  // An unknown id answers false without an error, unlike material_set_product, which answers
  // NOT_FOUND.
  EXPECT_EQ(ok("material_update", {{"id", 999}, {"input", {{"title", "x"}}}}), false);
}

// A second delete and an update of the deleted row both answer false, because they only act on
// live rows. The copied file stays on disk, so a path held elsewhere still resolves.
TEST_F(MaterialLibrary, DeleteIsSoftAndAnswersWhetherALiveRowWentAway) {
  const ojson item = add("clip.mp4");
  const std::int64_t id = item["id"];
  EXPECT_EQ(ok("material_delete", {{"id", id}}), true);
  EXPECT_EQ(ok("material_delete", {{"id", id}}), false);
  EXPECT_EQ(ok("material_update", {{"id", id}, {"input", {{"title", "x"}}}}), false);
  EXPECT_TRUE(ok("material_list").empty());
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / item["file_path"].get<std::string>()));
}

// Another local user switches the picked file between a regular file and a
// FIFO while material_add runs on the command worker, as the window's calls
// do. The file is checked on the descriptor it is read from, so no try waits
// for a FIFO's writer, and list_projects, posted behind each try, answers in
// time every time.
TEST_F(MaterialLibrary, AFileSwitchedToAFifoNeverHoldsTheCallsBehindIt) {
  constexpr int kTries = 30;
  // Each new file is made under its own name and then renamed over the picked one. The rename
  // replaces the name in one step, so a reader never meets a half-written clip.
  const std::filesystem::path picked = sources / "flip.mp4";
  const std::filesystem::path regular = sources / "flip.regular";
  const std::filesystem::path fifo = sources / "flip.fifo";
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    while (!stop) {
      // The temporary stream is closed at the end of this statement, so the bytes are in the file
      // before the rename publishes it.
      std::ofstream(regular, std::ios::binary) << "clip bytes";
      std::rename(regular.c_str(), picked.c_str());
      ::mkfifo(fifo.c_str(), 0600);
      std::rename(fifo.c_str(), picked.c_str());
    }
  });
  // Left behind unjoined should a try hang: its thread waits on a FIFO that
  // no name leads to any more.
  auto* worker = new SerialWorker();
  int answered = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // Shared with the posted task, which holds its own reference: after a timeout that task may
    // still be queued when this iteration's locals are gone.
    auto listed = std::make_shared<std::promise<bool>>();
    auto done = listed->get_future();
    // The reply is dropped on purpose, as a try that meets the FIFO may well be refused; what
    // counts is that the call returns.
    worker->post([&] { (void)app.invoke_as_window("material_add", {{"srcPath", picked.string()}}); });
    // Runs on the same worker after material_add, so the promise is set only once that call has
    // returned.
    worker->post([&, listed] { listed->set_value(app.invoke_as_window("list_projects").is_ok()); });
    // One timeout ends the loop, since later tries would only queue up behind the stuck one.
    if (done.wait_for(time_bound(std::chrono::seconds(2))) != std::future_status::ready) break;
    EXPECT_TRUE(done.get());
    ++answered;
  }
  stop = true;
  switcher.join();
  // Not fatal, so the worker is still dealt with below when the count falls short.
  EXPECT_EQ(answered, kTries) << "list_projects waited more than 2 s behind material_add";
  if (answered == kTries) {
    delete worker;
  } else {
    worker->finish_unless_stuck(std::chrono::milliseconds(100));
  }
  // Whatever was copied is the regular file's content.
  for (const auto& item : ok("material_list")) {
    EXPECT_EQ(file_bytes(app.data_dir() / item["file_path"].get<std::string>()), "clip bytes");
  }
}

}  // namespace
}  // namespace quarnelle::testing
