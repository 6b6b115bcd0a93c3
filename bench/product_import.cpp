// Figures for the product list import: 1,000 products with 20 parameters and
// three selling points each, pasted as CSV, previewed and imported through the
// commands as the window calls them (answers taken as JSON text; the import's
// drafts are the preview's, parsed from that text); beside it the same rows
// inserted through the bare SQLite C API in one transaction, and the preview
// answered as a JSON value (as tests and tools call it). Goal: preview plus
// import under 100 ms. Prints milliseconds; never part of the test run.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sqlite3.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/setup.h"
#include "commands/dispatch.h"
#include "services/products/product_csv.h"
#include "support/bench_support.h"

namespace {

using namespace quarnelle;
using Stopwatch = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

constexpr int kProducts = 1000;
constexpr int kSpecs = 20;
constexpr int kRounds = 5;

double ms_since(Stopwatch::time_point start) {
  return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

std::string product_csv() {
  std::string csv = "商品名称,品牌,品类,价格,参数,话题,卖点\n";
  for (int p = 0; p < kProducts; ++p) {
    std::string specs;
    for (int s = 0; s < kSpecs; ++s) specs += fmt::format("{}参数{}=值{}", s ? "；" : "", s, p);
    csv += fmt::format("商品{},品牌{},面霜,到手价 {} 元,\"{}\",#护肤 #好物,补水{}；控油{}；清爽{}\n", p, p % 7, p, specs, p, p,
                       p);
  }
  return csv;
}


// The same rows through the C API: one transaction, statements prepared once.
double bare_insert_ms(const std::filesystem::path& file, const Json& drafts) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE product (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, brand TEXT, "
               "category TEXT, price_text TEXT, specs TEXT, hashtags TEXT);"
               "CREATE TABLE product_point (id INTEGER PRIMARY KEY AUTOINCREMENT, product_id INTEGER, text TEXT, "
               "order_index INTEGER)",
               nullptr, nullptr, nullptr);
  const auto start = Stopwatch::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* product = nullptr;
  sqlite3_stmt* point = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO product (name, brand, category, price_text, specs, hashtags) VALUES (?,?,?,?,?,?)",
                     -1, &product, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO product_point (product_id, text, order_index) VALUES (?,?,?)", -1, &point,
                     nullptr);
  for (const auto& draft : drafts) {
    const std::string specs = draft["specs"].dump();
    const std::string hashtags = draft["hashtags"].dump();
    int column = 0;
    for (const std::string* text : {&draft["name"].get_ref<const std::string&>(),
                                    &draft["brand"].get_ref<const std::string&>(),
                                    &draft["category"].get_ref<const std::string&>(),
                                    &draft["price_text"].get_ref<const std::string&>(), &specs, &hashtags}) {
      sqlite3_bind_text(product, ++column, text->c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_step(product);
    sqlite3_reset(product);
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    int index = 0;
    for (const auto& p : draft["points"]) {
      sqlite3_bind_int64(point, 1, id);
      sqlite3_bind_text(point, 2, p["text"].get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(point, 3, index++);
      sqlite3_step(point);
      sqlite3_reset(point);
    }
  }
  sqlite3_finalize(product);
  sqlite3_finalize(point);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double elapsed = ms_since(start);
  sqlite3_close(db);
  return elapsed;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("quarnelle-bench-products-{}", ::getpid());
  std::filesystem::create_directories(dir);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string csv = product_csv();
  double best_preview = 1e300;
  double best_import = 1e300;
  double best_bare = 1e300;
  double best_parse = 1e300;
  double best_service_import = 1e300;
  double best_answer_parse = 1e300;
  double best_value_preview = 1e300;
  Json drafts;
  for (int round = 0; round < kRounds; ++round) {
    const auto data = dir / fmt::format("data{}", round);
    auto state = setup_headless(data, nullptr);
    if (!state) {
      std::fprintf(stderr, "set-up failed: %s\n", display_app_error(state.error()).c_str());
      return 1;
    }
    auto start = Stopwatch::now();
    CommandReply preview = bench::call_as_window(**state, "preview_products_csv", {{"request", {{"text", csv}}}});
    best_preview = std::min(best_preview, ms_since(start));
    if (!preview.is_ok() || !preview.is_text()) {
      std::fprintf(stderr, "preview failed: %s\n", preview.value.dump().substr(0, 300).c_str());
      return 1;
    }
    start = Stopwatch::now();
    drafts = Json::parse(preview.json_text)["products"];
    best_answer_parse = std::min(best_answer_parse, ms_since(start));
    if (drafts.size() != kProducts) {
      std::fprintf(stderr, "preview answered %zu products\n", drafts.size());
      return 1;
    }
    start = Stopwatch::now();
    CommandReply imported = bench::call_as_window(**state, "import_products", {{"drafts", drafts}});
    best_import = std::min(best_import, ms_since(start));
    if (!imported.is_ok()) {
      std::fprintf(stderr, "import failed: %s\n", imported.value.dump().c_str());
      return 1;
    }
    const Json import_answer = imported.is_text() ? Json::parse(imported.json_text) : imported.value;
    start = Stopwatch::now();
    const CommandReply as_value = invoke_command(**state, "preview_products_csv", {{"request", {{"text", csv}}}});
    best_value_preview = std::min(best_value_preview, ms_since(start));
    if (!as_value.is_ok()) {
      std::fprintf(stderr, "preview as a value failed: %s\n", as_value.value.dump().substr(0, 300).c_str());
      return 1;
    }
    best_bare = std::min(best_bare, bare_insert_ms(dir / fmt::format("bare{}.db", round), drafts));
    start = Stopwatch::now();
    auto parsed = parse_products_csv(ProductCsvRequest{std::nullopt, csv});
    best_parse = std::min(best_parse, ms_since(start));
    if (!parsed) {
      std::fprintf(stderr, "service preview failed: %s\n", display_app_error(parsed.error()).c_str());
      return 1;
    }
    (void)invoke_command(**state, "list_products", Json::object());
    for (const auto& id : import_answer["product_ids"]) (void)invoke_command(**state, "delete_product", {{"id", id}});
    start = Stopwatch::now();
    Json as_json = parsed.value();
    const double to_json_ms = ms_since(start);
    start = Stopwatch::now();
    const std::size_t dumped = as_json.dump().size();
    if (round == 0) fmt::print("  preview as JSON: {:.1f} ms, written out: {:.1f} ms ({} bytes)\n", to_json_ms, ms_since(start), dumped);
    start = Stopwatch::now();
    auto stored = import_products(**state, parsed.value().products);
    best_service_import = std::min(best_service_import, ms_since(start));
    if (!stored) {
      std::fprintf(stderr, "service import failed: %s\n", display_app_error(stored.error()).c_str());
      return 1;
    }
  }
  const double total = best_preview + best_import;
  fmt::print("{} products x {} parameters x 3 points, CSV of {} bytes (best of {})\n", kProducts, kSpecs, csv.size(),
             kRounds);
  fmt::print("preview_products_csv: {:.1f} ms\n", best_preview);
  fmt::print("import_products:      {:.1f} ms\n", best_import);
  fmt::print("preview + import:     {:.1f} ms   goal < 100 ms\n", total);
  fmt::print("  of which the services alone: parse {:.1f} ms, import {:.1f} ms\n", best_parse, best_service_import);
  fmt::print("preview answered as a JSON value instead: {:.1f} ms; the text answer parsed back: {:.1f} ms\n",
             best_value_preview, best_answer_parse);
  fmt::print("bare SQLite inserts of the same rows: {:.1f} ms   import / bare = {:.2f}x\n", best_bare,
             best_import / best_bare);
  std::filesystem::remove_all(dir);
  return 0;
}
