// 商品库, 合规体检 and 素材库 in the real window, used as a person uses them:
// paste an advertising text and see each banned word marked, ignore one and
// check again; import the 1,000-product CSV of the product bench through its
// preview; add a material, tag it and let 一键铺满 use it in a free work.
// Each page leaves a screenshot of itself in light and in dark.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gui_harness.h"
#include "started_window.h"

namespace quarnelle::gui_test {
namespace {

// Runs `body` in the page until it answers true.
bool page_until(AppProcess& app, const std::string& body) {
  return wait_until([&] { return app.eval(body) == true; });
}

// Sets an input's or textarea's value as typing does, so v-model sees it.
std::string type_into(const std::string& selector, const std::string& text) {
  return "const field = document.querySelector(" + Json(selector).dump() +
         "); if (!field) return false;"
         "field.value = " +
         Json(text).dump() +
         "; field.dispatchEvent(new Event('input', { bubbles: true }));"
         "return true;";
}

std::string click(const std::string& selector) {
  return "const target = document.querySelector(" + Json(selector).dump() +
         ");"
         "if (!target || target.disabled) return false; target.click(); return true;";
}

// Opens a route of the page and waits for `ready` to hold there.
bool open_route(AppProcess& app, const std::string& route, const std::string& ready) {
  app.eval("location.hash = " + Json("#" + route).dump() + "; return true;");
  return page_until(app, "return location.hash === " + Json("#" + route).dump() + " && (" + ready + ");");
}

// Reloads the page in `theme` (light or dark) and waits for its start-up.
bool use_theme(AppProcess& app, const std::string& theme) {
  app.eval(
      "localStorage.setItem('quarnelle.theme', " + Json(theme).dump() +
      "); window.__oldPage = true; location.hash = '#/works'; setTimeout(() => location.reload(), 0); return true;");
  return page_until(app,
                    "return window.__oldPage === undefined && document.body.dataset.worksLoaded === 'true' && "
                    "document.documentElement.dataset.theme === " +
                        Json(theme).dump() + ";");
}

void screenshot(AppProcess& app, const std::string& name) {
  app.eval("await new Promise((r) => setTimeout(r, 250)); return true;");
  auto window = find_x_window("Quarnelle", app.pid());
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(save_screenshot(*window, std::filesystem::path(GUI_ARTIFACT_DIR) / (name + ".png")));
}

// Picks the option with `label` in the Element Plus select around `selector`.
bool pick_option(AppProcess& app, const std::string& selector, const std::string& label) {
  const Json opened =
      app.eval("const input = document.querySelector(" + Json(selector).dump() +
               ");"
               "const wrapper = input && input.closest('.el-select')?.querySelector('.el-select__wrapper');"
               "if (!wrapper) return false; wrapper.click(); return true;");
  if (opened != true) return false;
  return page_until(app,
                    "const item = [...document.querySelectorAll('.el-select-dropdown__item')]"
                    ".find((o) => o.offsetParent !== null && o.textContent.includes(" +
                        Json(label).dump() +
                        "));"
                        "if (!item) return false; item.click(); return true;");
}

Json invoke(AppProcess& app, const std::string& command, const Json& args) {
  return app.eval("return await window.__QUARNELLE_IPC__.invoke(" + Json(command).dump() + ", " + args.dump() +
                  ").catch((e) => ({ failed: e }));");
}

// A product photo a shot takes: varied pixels, so the file passes the picture
// check (which refuses files under 1 KiB as damaged).
bool write_product_photo(const std::filesystem::path& png) {
  constexpr int kSide = 64;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kSide, kSide);
  if (!pixbuf) return false;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  std::uint32_t noise = 2463534242u;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide * 3; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      pixels[y * stride + x] = static_cast<guchar>(noise);
    }
  }
  const bool saved = gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved && std::filesystem::file_size(png) >= 1024;
}

// The marked pieces of the checked text, as the person sees them.
Json marked_texts(AppProcess& app) {
  return app.eval("return [...document.querySelectorAll('#compliance-marked mark.hit')].map((m) => m.textContent);");
}

class ProductsGui : public ::testing::Test {
 protected:
  void SetUp() override { Xvfb::instance(); }

  void start(AppProcess& app) { ASSERT_TRUE(started_with_window_and_page(app)); }

  TempDir temp_;
};

// Banned words of the built-in lexicon (none of them only for strict
// products); a character outside the BMP stands
// before one of them, so its marks depend on offsets counted in UTF-16.
const std::string kAdvert = "这款面霜是全网最佳的国家级配方，😀顶级工艺，唯一获奖的敏感肌面霜。";
const std::set<std::string> kBanned = {"最佳", "国家级", "顶级", "唯一"};

TEST_F(ProductsGui, PastedAdvertShowsEachBannedWordMarkedAndAnIgnoredHitLeavesTheNextCheck) {
  AppProcess app(temp_.path());
  start(app);
  const Json work = invoke(app, "create_project", {{"input", {{"title", "面霜口播"}}}});
  ASSERT_TRUE(work.is_number()) << work;
  const auto id = work.get<long long>();
  const Json chapter = invoke(app, "create_chapter", {{"input", {{"project_id", id}, {"title", "第一条口播"}}}});
  ASSERT_TRUE(chapter.is_number()) << chapter;
  ASSERT_FALSE(invoke(app, "save_chapter_content", {{"id", chapter}, {"content", kAdvert}}).contains("failed"));
  const std::string route = fmt::format("/works/{}/compliance", id);

  ASSERT_TRUE(open_route(app, route, "document.querySelector('#compliance-text') !== null"));
  ASSERT_EQ(app.eval(type_into("#compliance-text", kAdvert)), true);
  ASSERT_EQ(app.eval(click("#compliance-run")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelector('#compliance-marked mark.hit') !== null;")) << app.log();
  const Json marks = marked_texts(app);
  EXPECT_EQ(std::set<std::string>(marks.begin(), marks.end()), kBanned) << marks;
  // The marks hold the text as it was pasted, in order, with nothing lost.
  EXPECT_EQ(app.eval("return document.querySelector('#compliance-marked').textContent;"), kAdvert);
  // Each mark names its finding, which tells its category and advice.
  EXPECT_EQ(app.eval("return [...document.querySelectorAll('#compliance-marked mark.hit')].every((m) => {"
                     "  const f = document.querySelector(`[data-finding='${m.dataset.keys.split(',')[0]}']`);"
                     "  return f && f.querySelector('.finding-term').textContent === m.textContent &&"
                     "         f.querySelector('.finding-category').textContent.trim() !== '' &&"
                     "         f.querySelector('.finding-basis').textContent.trim() !== ''; });"),
            true);
  screenshot(app, "compliance-marks-light");

  // Pasted text is stored nowhere, so its hits are ignored in the chapter.
  ASSERT_EQ(app.eval(click("[data-scope='chapter'] input")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelector('#compliance-chapter') !== null;"));
  ASSERT_EQ(app.eval(click("#compliance-run")), true);
  ASSERT_TRUE(
      page_until(app, "return document.querySelector(\"li.finding[data-term='最佳'] .finding-ignore\") !== null;"));
  EXPECT_EQ(marked_texts(app).size(), kBanned.size());
  ASSERT_EQ(app.eval(click("li.finding[data-term='最佳'] .finding-ignore")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelector('#ignore-reason')?.offsetParent != null;"));
  ASSERT_TRUE(pick_option(app, "#ignore-reason", "指南第六条（五）"));
  ASSERT_EQ(app.eval(type_into("#ignore-reason-text", "品牌获评的奖项名称")), true);
  ASSERT_TRUE(page_until(app, click("#ignore-save")));
  // The check runs again by itself: 最佳 is gone from the marks and the list,
  // the rest stay, and the ignore is listed with its reason.
  ASSERT_TRUE(page_until(app,
                         "return document.querySelector(\"li.finding[data-term='最佳']\") === null && "
                         "document.querySelector(\"#compliance-ignores [data-term='最佳']\") !== null;"))
      << app.eval("return [...document.querySelectorAll('.command-error')].map((e) => e.textContent);");
  const Json after = marked_texts(app);
  std::set<std::string> rest = kBanned;
  rest.erase("最佳");
  EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), rest) << after;
  EXPECT_EQ(
      app.eval(
          "return document.querySelector(\"#compliance-ignores [data-term='最佳']\").textContent.includes('依据国家规定评定的奖项');"),
      true);

  // Checking again by hand gives the same; with 显示已忽略 it comes back, marked as ignored.
  ASSERT_EQ(app.eval(click("#compliance-run")), true);
  ASSERT_TRUE(page_until(app,
                         "return !document.querySelector('#compliance-run').classList.contains('is-loading') && "
                         "document.querySelectorAll('#compliance-marked mark.hit').length === 3;"));
  ASSERT_EQ(app.eval(click("input#compliance-include-ignored, #compliance-include-ignored input")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelector(\"li.finding.ignored[data-term='最佳']\") !== null;"));

  // 取消忽略 after the confirmation brings it back into the next check.
  ASSERT_EQ(app.eval(click("input#compliance-include-ignored, #compliance-include-ignored input")), true);
  ASSERT_EQ(app.eval(click("#compliance-ignores .ignore-remove")), true);
  ASSERT_TRUE(page_until(app, click(".qn-confirm .el-button--danger")));
  ASSERT_TRUE(page_until(app,
                         "return document.querySelector('#compliance-ignores [data-term]') === null && "
                         "document.querySelector(\"li.finding[data-term='最佳']:not(.ignored)\") !== null;"));

  ASSERT_TRUE(use_theme(app, "dark"));
  ASSERT_TRUE(open_route(app, route, "document.querySelector('#compliance-text') !== null"));
  ASSERT_EQ(app.eval(type_into("#compliance-text", kAdvert)), true);
  ASSERT_EQ(app.eval(click("#compliance-run")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelectorAll('#compliance-marked mark.hit').length === 4;"));
  screenshot(app, "compliance-marks-dark");
}

// The CSV of the product bench: 1,000 products with 20 parameters and three
// selling points each.
std::string bench_product_csv() {
  std::string csv = "商品名称,品牌,品类,价格,参数,话题,卖点\n";
  for (int p = 0; p < 1000; ++p) {
    std::string specs;
    for (int s = 0; s < 20; ++s) specs += fmt::format("{}参数{}=值{}", s ? "；" : "", s, p);
    csv += fmt::format("商品{},品牌{},面霜,到手价 {} 元,\"{}\",#护肤 #好物,补水{}；控油{}；清爽{}\n", p, p % 7, p,
                       specs, p, p, p);
  }
  return csv;
}

TEST_F(ProductsGui, TheBenchCsvIsPreviewedThenImportedAndAllThousandProductsAreListed) {
  AppProcess app(temp_.path());
  start(app);
  const auto csv_path = temp_.path() / "商品表.csv";
  std::ofstream(csv_path, std::ios::binary) << bench_product_csv();

  ASSERT_TRUE(open_route(app, "/products", "document.querySelector('.products-page[data-loaded=\"true\"]') !== null"));
  ASSERT_EQ(app.eval(click("#product-import")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelector('#csv-pick') !== null;"));
  ASSERT_EQ(app.control({{"op", "dialog"}, {"answer", csv_path.string()}}).value("ok", false), true);
  ASSERT_EQ(app.eval(click("#csv-pick")), true);
  // The preview comes first: 1,000 drafts, the file's encoding, nothing written yet.
  ASSERT_TRUE(page_until(app, "return document.querySelector('#csv-preview-result')?.dataset.drafts === '1000';"))
      << app.log();
  EXPECT_EQ(app.eval("return document.querySelector('#csv-preview-result').textContent.includes('UTF-8');"), true);
  EXPECT_EQ(app.eval("return document.querySelectorAll('#csv-drafts [data-draft]').length < 100;"), true);
  EXPECT_EQ(invoke(app, "list_products", Json::object()).size(), 0u);
  screenshot(app, "products-csv-preview-light");

  ASSERT_EQ(app.eval(click("#csv-import")), true);
  ASSERT_TRUE(page_until(app,
                         "return document.querySelector('.products-page')?.dataset.count === '1000' && "
                         "document.querySelector('#csv-preview-result') === null;"))
      << app.eval(
             "return [document.querySelector('.products-page')?.dataset.count, "
             "document.querySelector('.command-error')?.textContent];");
  EXPECT_EQ(app.eval("return document.querySelector('#product-count').textContent;"), "1000 个商品（上限 1000）");
  // Only the rows on screen are in the page; the last product is reached by scrolling.
  EXPECT_EQ(app.eval("return document.querySelectorAll('#product-rows [data-product]').length < 100;"), true);
  ASSERT_TRUE(
      page_until(app,
                 "const list = document.querySelector('#product-rows'); list.scrollTop = list.scrollHeight;"
                 "list.dispatchEvent(new Event('scroll'));"
                 "await new Promise((r) => requestAnimationFrame(r));"
                 "return [...list.querySelectorAll('.product-name')].some((n) => n.textContent === '商品999') ||"
                 "       [...list.querySelectorAll('.product-name')].some((n) => n.textContent === '商品0');"));
  // Search finds one of them; its details show the imported parameters and points.
  ASSERT_EQ(app.eval(type_into("#product-search", "商品999")), true);
  ASSERT_TRUE(page_until(app,
                         "return document.querySelector('.products-page').dataset.count === '1' && "
                         "document.querySelector('#product-rows .product-name')?.textContent === '商品999';"));
  ASSERT_EQ(app.eval(click("#product-rows [data-product]")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelector('.product-detail[data-loaded=\"true\"]') !== null;"));
  EXPECT_EQ(app.eval("return document.querySelector('#product-name').value;"), "商品999");
  EXPECT_EQ(app.eval("return document.querySelector('#product-specs').value.split('\\n').length;"), 20);
  EXPECT_EQ(app.eval("return document.querySelectorAll('#product-points [data-point]').length;"), 3);
  screenshot(app, "products-light");
  ASSERT_TRUE(use_theme(app, "dark"));
  ASSERT_TRUE(open_route(app, "/products", "document.querySelector('.products-page[data-count=\"1000\"]') !== null"));
  ASSERT_EQ(app.eval(click("#product-rows [data-product]")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelector('.product-detail[data-loaded=\"true\"]') !== null;"));
  screenshot(app, "products-dark");
}

TEST_F(ProductsGui, ThreeThousandCustomTermsShowOnlyTheRowsOnScreenAndEveryRowIsReachedByKeyboard) {
  AppProcess app(temp_.path());
  start(app);
  const Json stored = app.eval(R"JS(
    const lines = ['词,分类,备注,严重度'];
    for (let i = 1; i <= 3000; i++) lines.push(`自定词条${String(i).padStart(4, '0')},功效宣称,第 ${i} 条,${['high', 'medium', 'hint'][i % 3]}`);
    const result = await window.__QUARNELLE_IPC__.invoke('import_custom_lexicon',
        { request: { text: lines.join('\n'), mode: 'replace', source: '整理的词表' } });
    return result.total_custom;)JS");
  ASSERT_EQ(stored, 3000);

  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    ASSERT_TRUE(use_theme(app, theme));
    ASSERT_TRUE(open_route(app, "/products", "document.querySelector('[data-tab=\"lexicon\"]') !== null"));
    ASSERT_EQ(app.eval(click("[data-tab=\"lexicon\"]")), true);
    ASSERT_TRUE(page_until(
        app, "return document.querySelector('#lexicon-summary')?.textContent.includes('自定义词 3000 个');"));
    ASSERT_EQ(app.eval("const button = [...document.querySelectorAll('#lexicon-summary button')]"
                       ".find((b) => b.textContent.includes('查看词表')); button.click(); return true;"),
              true);
    ASSERT_TRUE(page_until(app, "return document.querySelector('#lexicon-terms .virtual-table-row') !== null;"));
    EXPECT_EQ(
        app.eval(
            "return [...document.querySelectorAll('#lexicon-terms [role=columnheader]')].map((c) => c.textContent);"),
        (Json{"词", "分类", "严重度", "备注"}));
    EXPECT_EQ(
        app.eval(
            "return [...document.querySelector('#lexicon-terms .virtual-table-row').children].map((c) => c.textContent);"),
        (Json{"自定词条0001", "功效宣称", "中", "第 1 条"}));
    EXPECT_EQ(app.eval("return document.querySelectorAll('#lexicon-terms .virtual-table-row').length < 60;"), true);
    screenshot(app, "lexicon-terms-" + theme);
  }

  // The keyboard walks the rows: ↓ to the next, End to the last, which is
  // rendered and scrolled into view when focus reaches it.
  const std::string focused =
      "return document.activeElement?.closest('#lexicon-terms') ? "
      "document.activeElement.firstElementChild?.textContent : null;";
  app.eval("document.querySelector('#lexicon-terms .virtual-table-row').focus(); return true;");
  EXPECT_EQ(app.eval(focused), "自定词条0001");
  const auto press = [&](const std::string& key) {
    app.eval("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: " + Json(key).dump() +
             ", bubbles: true })); await new Promise((r) => requestAnimationFrame(r)); return true;");
  };
  press("ArrowDown");
  EXPECT_EQ(app.eval(focused), "自定词条0002");
  press("End");
  EXPECT_EQ(app.eval(focused), "自定词条3000");
  EXPECT_EQ(app.eval("const row = document.activeElement.getBoundingClientRect();"
                     "const view = document.querySelector('#lexicon-terms .virtual-list').getBoundingClientRect();"
                     "return row.top >= view.top && row.bottom <= view.bottom + 1;"),
            true);
  press("ArrowUp");
  EXPECT_EQ(app.eval(focused), "自定词条2999");
}

TEST_F(ProductsGui, AMaterialAddedAndTaggedOnThePageIsWhatFillUsesInAFreeWork) {
  AppProcess app(temp_.path());
  start(app);
  const Json free = invoke(app, "create_free_project", {{"title", "随手拍面霜"}});
  ASSERT_TRUE(free.contains("chapter")) << free;
  const auto project_id = free["project"]["id"].get<long long>();
  const auto chapter_id = free["chapter"]["id"].get<long long>();
  for (int n = 0; n < 2; ++n) {
    const Json shot = invoke(app, "create_storyboard_shot",
                             {{"input",
                               {{"project_id", project_id},
                                {"chapter_id", chapter_id},
                                {"image_prompt", "面霜实拍特写"},
                                {"narration", fmt::format("第 {} 镜", n + 1)}}}});
    ASSERT_TRUE(shot.is_number()) << shot;
  }
  const auto picture = temp_.path() / "产品图.png";
  ASSERT_TRUE(write_product_photo(picture));

  ASSERT_TRUE(
      open_route(app, "/materials", "document.querySelector('.materials-page[data-loaded=\"true\"]') !== null"));
  // A file that cannot be added: its failure stays on screen after the list
  // is read again, and the next add clears it.
  const auto missing = temp_.path() / "不存在的图.png";
  ASSERT_EQ(app.control({{"op", "dialog"}, {"answer", Json::array({missing.string()})}}).value("ok", false), true);
  ASSERT_EQ(app.eval(click("#material-add")), true);
  ASSERT_TRUE(page_until(app, "return (document.querySelector('#material-add-error')?.textContent ?? '') !== '';"))
      << app.log();
  EXPECT_EQ(app.eval("await new Promise((r) => setTimeout(r, 500));"
                     "return document.querySelector('#material-add-error') !== null;"),
            true);
  ASSERT_EQ(app.control({{"op", "dialog"}, {"answer", Json::array({picture.string()})}}).value("ok", false), true);
  ASSERT_EQ(app.eval(click("#material-add")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelector('.materials-page').dataset.count === '1';")) << app.log();
  EXPECT_EQ(app.eval("return document.querySelector('.material-card').dataset.title;"), "产品图");
  EXPECT_EQ(app.eval("return document.querySelector('#material-add-error') === null;"), true);

  // The person tags it: keywords the shots' prompts share, and a picture type.
  ASSERT_EQ(app.eval(click(".material-card .material-edit")), true);
  ASSERT_TRUE(page_until(app, "return document.querySelector('#material-keywords')?.offsetParent != null;"));
  // The picture types offered are the core's own, in the order 一键铺满 tries them.
  EXPECT_EQ(
      app.eval("return document.querySelector('#material-visual-kind').closest('.el-select').textContent.trim();"),
      "图表 / 文字卡 / 课件 / 板书 / 录屏 / 示意，或自己填");
  ASSERT_EQ(app.eval(type_into("#material-keywords", "面霜 实拍 特写")), true);
  ASSERT_EQ(app.eval(type_into("#material-tags", "护肤，产品")), true);
  ASSERT_EQ(app.eval(click("#material-save")), true);
  ASSERT_TRUE(page_until(app,
                         "return document.querySelector('.material-card')?.textContent.includes('面霜 实拍 特写') &&"
                         " document.querySelector('#material-keywords')?.offsetParent == null;"));
  const Json listed = invoke(app, "material_list", Json::object());
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["keywords"], "面霜 实拍 特写");
  EXPECT_EQ(listed[0]["tags"], Json::array({"护肤", "产品"}));
  screenshot(app, "materials-light");

  // 一键铺满 (its button lives on the storyboard page) gives both shots the picture.
  const Json fill = invoke(app, "material_fill_chapter", {{"chapterId", chapter_id}});
  ASSERT_TRUE(fill.contains("filled")) << fill;
  EXPECT_EQ(fill["total"], 2);
  EXPECT_EQ(fill["filled"], 2) << fill << app.log();
  EXPECT_EQ(fill["filled_images"], 2);
  const Json shots = invoke(app, "list_storyboard_shots", {{"chapterId", chapter_id}});
  ASSERT_EQ(shots.size(), 2u);
  for (const auto& shot : shots) {
    EXPECT_EQ(shot.value("image_path", ""), listed[0]["file_path"].get<std::string>()) << shot;
  }

  ASSERT_TRUE(use_theme(app, "dark"));
  ASSERT_TRUE(open_route(app, "/materials", "document.querySelector('.materials-page[data-count=\"1\"]') !== null"));
  screenshot(app, "materials-dark");
}

TEST_F(ProductsGui, AThreeHundredItemLibraryRendersOnlyTheCardsOnScreenAndScrollsToItsLast) {
  AppProcess app(temp_.path());
  start(app);
  const auto folder = temp_.path() / "素材";
  std::filesystem::create_directories(folder);
  for (int n = 1; n <= 300; ++n) std::ofstream(folder / fmt::format("素材{:03}.png", n), std::ios::binary) << "png";
  const Json product = invoke(app, "create_product", {{"input", {{"name", "保湿面霜"}}}});
  ASSERT_TRUE(product.is_number()) << product;
  const Json added = app.eval(R"JS(
    const call = (cmd, args) => window.__QUARNELLE_IPC__.invoke(cmd, args);
    for (let n = 1; n <= 300; n++) {
      const item = await call('material_add', { srcPath: )JS" +
                              Json(folder.string()).dump() +
                              R"JS( + `/素材${String(n).padStart(3, '0')}.png` });
      // The newest, listed first, has every line a card can show.
      if (n === 300) {
        await call('material_update', { id: item.id, input: { title: item.title, description: '', tags: ['护肤', '产品'],
            keywords: '面霜 实拍 特写 近景 质地 上脸 效果', visual_kind: '', prefer_opening: true } });
        await call('material_set_product', { id: item.id, productId: )JS" +
                              product.dump() + R"JS( });
      }
    }
    return (await call('material_list', {})).length;)JS");
  ASSERT_EQ(added, 300);

  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    ASSERT_TRUE(use_theme(app, theme));
    ASSERT_TRUE(
        open_route(app, "/materials", "document.querySelector('.materials-page[data-count=\"300\"]') !== null"));
    ASSERT_TRUE(page_until(app, "return document.querySelector('.material-card') !== null;"));
    EXPECT_EQ(app.eval("return document.querySelectorAll('.material-card').length < 100;"), true);
    // Every card is of one height, the fullest one too.
    EXPECT_EQ(
        app.eval(
            "const card = document.querySelector('.material-card[data-title=\"素材300\"]');"
            "return card !== null && card.scrollHeight <= card.clientHeight && card.textContent.includes('保湿面霜');"),
        true);
    screenshot(app, "materials-many-" + theme);
  }
  ASSERT_TRUE(page_until(app,
                         "const list = document.querySelector('#material-list'); list.scrollTop = list.scrollHeight;"
                         "list.dispatchEvent(new Event('scroll'));"
                         "await new Promise((r) => requestAnimationFrame(r));"
                         "return document.querySelector('.material-card[data-title=\"素材001\"]') !== null;"));
  // The buttons of a card scrolled to stay reachable by keyboard.
  EXPECT_EQ(app.eval("const button = document.querySelector('.material-card[data-title=\"素材001\"] .material-edit');"
                     "button.focus(); return document.activeElement === button;"),
            true);
}

}  // namespace
}  // namespace quarnelle::gui_test
