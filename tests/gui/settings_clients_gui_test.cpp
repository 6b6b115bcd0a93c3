// 设置 in the real window, as a person uses it: connecting an AI client in a
// temporary home folder, handing out a read-only token, and the tabs 用量,
// 剪映, ffmpeg, AI 客户端 and 更新 in light and dark.

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui_harness.h"

namespace quarnelle::gui_test {
namespace {

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One JavaScript string literal.
std::string js(const std::string& text) { return Json(text).dump(); }

class SettingsClientsGui : public ::testing::Test {
 protected:
  void SetUp() override { Xvfb::instance(); }

  void start(AppProcess& app) {
    ASSERT_TRUE(app.start_first_instance()) << "the program did not become the first instance\n" << app.log();
    ASSERT_TRUE(wait_until([&] {
      auto window = find_x_window("Quarnelle", app.pid());
      return window && window->viewable;
    })) << app.log();
    ASSERT_TRUE(app.wait_page_ready()) << app.log();
  }

  // Clicks 设置 in the sidebar, then the tab, and waits for the tab's page
  // (or for `shown`, an element of it).
  bool open_tab(AppProcess& app, const std::string& tab, const std::string& shown = "") {
    app.eval(R"JS(
      document.getElementById('nav-settings').click();
      await new Promise((r) => setTimeout(r, 50));
      const tab = await new Promise((resolve) => {
        const look = () => {
          const found = document.querySelector('.settings-tab[data-tab=)JS" +
             js(tab) + R"JS(]');
          found ? resolve(found) : setTimeout(look, 50);
        };
        look();
      });
      tab.click();
      return true;)JS");
    const std::string selector = shown.empty() ? "[data-settings-tab=" + js(tab) + "]" : shown;
    return wait_until([&] { return exists(app, selector); });
  }

  bool exists(AppProcess& app, const std::string& selector) {
    return app.eval("return document.querySelector(" + js(selector) + ") !== null;") == true;
  }

  Json text_of(AppProcess& app, const std::string& selector) {
    return app.eval("const n = document.querySelector(" + js(selector) + "); return n ? n.textContent.trim() : null;");
  }

  void click(AppProcess& app, const std::string& selector) {
    ASSERT_EQ(app.eval("const n = document.querySelector(" + js(selector) +
                       "); if (!n) return false; n.click(); return true;"),
              true)
        << selector;
  }

  // Clicks the confirm button of the open confirmation box.
  void confirm(AppProcess& app, const std::string& button_text) {
    ASSERT_TRUE(wait_until([&] {
      return app.eval(R"JS(
        const button = [...document.querySelectorAll('.qn-confirm button')].find((b) => b.textContent.trim() === )JS" +
                      js(button_text) + R"JS();
        if (!button) return false;
        button.click();
        return true;)JS") == true;
    })) << "no confirmation offering "
        << button_text;
  }

  XWindowInfo main_window(AppProcess& app) {
    auto window = find_x_window("Quarnelle", app.pid());
    EXPECT_TRUE(window.has_value());
    return window.value_or(XWindowInfo{});
  }

  TempDir temp_;
};

struct StoredToken {
  int read_only = -1;
  bool all_works = false;
};

// The stored record of the token named `name` (its text is never stored).
std::optional<StoredToken> stored_token(const std::filesystem::path& db_file, const std::string& name) {
  sqlite3* db = nullptr;
  std::optional<StoredToken> found;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT read_only, project_ids IS NULL FROM mcp_token WHERE name = ?1", -1, &statement,
                           nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(statement) == SQLITE_ROW) {
        found = StoredToken{sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1) == 1};
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return found;
}

// Runs statements on the program's database beside it (the program keeps it
// open; SQLite's locking lets a second writer in).
bool run_sql(const std::filesystem::path& db_file, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(db, 10000);
    ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close(db);
  return ok;
}

// A work, a chat provider with a price and three accounted AI calls: two for
// the work (one failed, unpriced) and one outside any work.
void seed_usage(AppProcess& app) {
  const Json ids = app.eval(R"JS(
    const call = (cmd, args) => window.__QUARNELLE_IPC__.invoke(cmd, args);
    const work = await call('create_project', { input: { title: '星海余烬' } });
    const provider = await call('create_provider',
        { input: { name: '深度求索', endpoint: 'http://127.0.0.1:9/v1', model: 'deepseek-chat', kind: 'chat' } });
    await call('set_usage_price', { providerId: provider, price: '0.0020' });
    return { work, provider };)JS");
  ASSERT_TRUE(ids.is_object()) << ids << app.log();
  const auto work = ids["work"].get<long long>();
  const auto provider = ids["provider"].get<long long>();
  ASSERT_TRUE(run_sql(app.data_dir() / "app.db", fmt::format(R"SQL(
      INSERT INTO ai_usage (project_id, provider_id, kind, units, est_cost, status, note, created_at) VALUES
        ({0}, {1}, 'extract_points', 1200, 0.0024, 'ok', '首次请求', '2024-05-02 10:00:00'),
        ({0}, {1}, 'extract_points', 300, NULL, 'error', '首次请求；失败：OTHER', '2024-05-02 10:01:00'),
        (NULL, {1}, 'chapter_candidate', 500, 0.001, 'ok', '首次请求', '2024-05-03 09:00:00');)SQL",
                                                             work, provider)));
}

TEST_F(SettingsClientsGui, UsageIsSummedOverTheChosenWorkAndPricesAreKeptPerProvider) {
  AppProcess app(temp_.path());
  start(app);
  seed_usage(app);
  ASSERT_TRUE(open_tab(app, "usage")) << app.log();
  ASSERT_TRUE(wait_until([&] { return exists(app, "#usage-total"); }));
  EXPECT_TRUE(exists(app, "#usage-estimated"));
  EXPECT_TRUE(wait_until([&] { return text_of(app, "#usage-total [data-cost]") == "¥0.0034"; })) << app.log();
  EXPECT_EQ(app.eval("return [...document.querySelectorAll('#usage-by-project .virtual-table-row')].map((r) => "
                     "r.querySelector('[role=cell]').textContent.trim());"),
            (Json{"星海余烬", "（不属于任何作品）"}));
  // The price as the command stored it, in its normal form.
  EXPECT_TRUE(wait_until([&] { return text_of(app, "#usage-prices .price-state") == "当前：0.002"; }));

  // Only the work's calls, as a person picks the work in the filter.
  app.eval(
      "document.getElementById('usage-filter-project').closest('.el-select').querySelector('.el-select__wrapper').click(); return true;");
  ASSERT_TRUE(wait_until([&] {
    return app.eval(R"JS(
      const item = [...document.querySelectorAll('.el-select-dropdown__item')].find((n) => n.textContent.trim() === '星海余烬');
      if (!item) return false;
      item.click();
      return true;)JS") == true;
  }));
  click(app, "#usage-query");
  EXPECT_TRUE(wait_until([&] { return text_of(app, "#usage-total [data-cost]") == "¥0.0024"; })) << app.log();
  EXPECT_EQ(app.eval("return [...document.querySelectorAll('#usage-by-project .virtual-table-row')].length;"), 1);
  EXPECT_EQ(
      app.eval(
          "return [...document.querySelectorAll('#usage-total .el-statistic__content')].map((n) => n.textContent.trim());"),
      (Json{"2", "1", "1,500"}));
}

TEST_F(SettingsClientsGui, CursorIsSetUpInTheHomeFolderAndAReadOnlyTokenIsShownOnceAndListed) {
  TempDir home;
  AppProcess app(temp_.path());
  app.set_env("HOME", home.path().string());
  start(app);
  ASSERT_TRUE(open_tab(app, "clients")) << app.log();
  ASSERT_TRUE(wait_until([&] { return exists(app, "[data-client='cursor'] .client-setup"); }));
  EXPECT_EQ(text_of(app, "[data-client='cursor'] .client-state"), "未接入");
  const std::filesystem::path cursor_file = home.path() / ".cursor" / "mcp.json";
  EXPECT_EQ(text_of(app, "[data-client='cursor'] [data-config-path]"), cursor_file.string());

  // 一键接入 for Cursor: the page tells the file it wrote, and the file names
  // the quarnelle-mcp program with its token and the endpoint file.
  click(app, "[data-client='cursor'] .client-setup");
  ASSERT_TRUE(wait_until([&] { return exists(app, "[data-client='cursor'] [data-result='setup']"); })) << app.log();
  EXPECT_NE(text_of(app, "[data-client='cursor'] [data-result='setup']").get<std::string>().find(cursor_file.string()),
            std::string::npos);
  EXPECT_TRUE(wait_until([&] { return text_of(app, "[data-client='cursor'] .client-state") == "已接入"; }));
  const Json written = Json::parse(read_text(cursor_file), nullptr, false);
  ASSERT_TRUE(written.is_object()) << read_text(cursor_file);
  const Json entry = written["mcpServers"]["quarnelle"];
  const std::string command = entry.value("command", "");
  EXPECT_TRUE(command.ends_with("/quarnelle-mcp")) << entry;
  EXPECT_TRUE(std::filesystem::path(command).is_absolute()) << command;
  EXPECT_EQ(entry["env"]["QUARNELLE_RPC_ENDPOINT"], (app.data_dir() / "mcp-rpc.json").string());
  EXPECT_EQ(entry["env"]["QUARNELLE_TOKEN"].get<std::string>().size(), 43u);
  // Its token is listed by the name the set-up gave it, and its text is not shown.
  EXPECT_TRUE(wait_until([&] {
    return app.eval(
               "return [...document.querySelectorAll('#mcp-token-list .token-name')].map((n) => n.textContent);") ==
           Json{"Cursor"};
  }));
  EXPECT_EQ(app.eval("return document.body.innerHTML.includes(" + js(entry["env"]["QUARNELLE_TOKEN"]) + ");"), false);

  // A read-only token for all works: typed, created, its text shown once.
  app.eval(R"JS(
    const name = document.getElementById('mcp-token-name');
    name.value = '只读助手';
    name.dispatchEvent(new Event('input', { bubbles: true }));
    return true;)JS");
  EXPECT_EQ(app.eval("return document.getElementById('mcp-token-readonly').checked;"), true);
  click(app, "#mcp-token-create");
  ASSERT_TRUE(wait_until([&] { return exists(app, "#mcp-token-value"); })) << app.log();
  const std::string token = app.eval("return document.getElementById('mcp-token-value').value;").get<std::string>();
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_TRUE(wait_until([&] {
    return app.eval(R"JS(
      const row = [...document.querySelectorAll('#mcp-token-list tbody tr')]
          .find((r) => r.querySelector('.token-name')?.textContent === '只读助手');
      return row ? [row.querySelector('.token-rights').textContent, row.querySelector('.token-state').textContent.trim()] : null;)JS") ==
           Json{"只读", "有效"};
  }));
  const auto stored = stored_token(app.data_dir() / "app.db", "只读助手");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->read_only, 1);
  EXPECT_TRUE(stored->all_works);
  app.eval(
      "document.getElementById('mcp-token-created').scrollIntoView({ block: 'center' }); "
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  save_screenshot(main_window(app), std::filesystem::path(GUI_ARTIFACT_DIR) / "settings-clients-token-once.png");
  // Closed, the text is gone from the page for good.
  click(app, "#mcp-token-dismiss");
  EXPECT_TRUE(
      wait_until([&] { return app.eval("return document.body.innerHTML.includes(" + js(token) + ");") == false; }));

  // 移除接入 asks first, then takes the entry out of the file and deletes its token.
  click(app, "[data-client='cursor'] .client-remove");
  confirm(app, "移除接入");
  ASSERT_TRUE(wait_until([&] { return exists(app, "[data-client='cursor'] [data-result='remove']"); })) << app.log();
  EXPECT_EQ(text_of(app, "[data-client='cursor'] [data-result='remove']"),
            fmt::format("已从 {} 移除接入，并删除了它的令牌。", cursor_file.string()));
  const Json after = Json::parse(read_text(cursor_file), nullptr, false);
  EXPECT_FALSE(after["mcpServers"].contains("quarnelle")) << after;
  EXPECT_TRUE(wait_until([&] {
    return app.eval(
               "return [...document.querySelectorAll('#mcp-token-list .token-name')].map((n) => n.textContent);") ==
           Json{"只读助手"};
  }));
}

TEST_F(SettingsClientsGui, TheTabsReadWellInLightAndDark) {
  TempDir home;
  AppProcess app(temp_.path());
  app.set_env("HOME", home.path().string());
  start(app);
  // Some state worth looking at: an updater download with a notice and a
  // failed source, an ffmpeg download under way, a token and a drafts folder.
  const Json snapshot = {{"phase", "downloading"},
                         {"version", "1.3.0"},
                         {"body", "修复了若干问题\n成片导出更快"},
                         {"downloaded", 12582912},
                         {"total", 41943040},
                         {"speed", 1572864},
                         {"source", "Gitee"},
                         {"sourceIndex", 1},
                         {"notice", "GitHub 连不上，已改从 Gitee 下载"},
                         {"error", nullptr},
                         {"failures", Json::array({{{"source", "GitHub"}, {"reason", "连接超时"}}})},
                         {"restored", false}};
  seed_usage(app);
  app.control({{"op", "emit"},
               {"event", "ffmpeg://download-progress"},
               {"payload", {{"phase", "downloading"}, {"message", "正在下载 ffmpeg（首次较慢，约 40-160MB）…"}}}});
  app.eval(R"JS(
    const call = (cmd, args) => window.__QUARNELLE_IPC__.invoke(cmd, args);
    await call('create_mcp_token', { name: '笔记本上的 Claude', readOnly: true, projectIds: null });
    await call('set_config', { key: 'jianying_drafts_dir', value: '/home/me/剪映/JianyingPro Drafts' });
    return true;)JS");

  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    ASSERT_TRUE(open_tab(app, "prefs", "#pref-theme"));
    app.eval("const input = [...document.querySelectorAll('#pref-theme input')].find((i) => i.value === " + js(theme) +
             "); input.click(); return true;");
    ASSERT_TRUE(wait_until([&] { return app.eval("return document.documentElement.dataset.theme;") == theme; }));
    for (const std::string tab : {"usage", "jianying", "ffmpeg", "clients", "updates"}) {
      SCOPED_TRACE(tab);
      ASSERT_TRUE(open_tab(app, tab)) << app.log();
      if (tab == "updates") {
        // The page checks for updates a few seconds after start; its events
        // pass first, so the one sent here is the last the tab sees.
        app.eval(
            "await new Promise((done) => { const tick = () => performance.now() > 7000 ? done() : "
            "setTimeout(tick, 100); tick(); }); return true;");
        app.control({{"op", "emit"}, {"event", "updater://state"}, {"payload", snapshot}});
        EXPECT_TRUE(wait_until([&] { return text_of(app, "#update-phase") == "正在下载新版本 1.3.0"; }));
        EXPECT_EQ(text_of(app, "#update-bytes"), "12.0 MB / 40.0 MB");
        EXPECT_EQ(text_of(app, "#update-failures"), "GitHub：连接超时");
        EXPECT_TRUE(exists(app, "#update-pause"));
        EXPECT_NE(text_of(app, "#about-data-dir"), nullptr);
        // 高级 opened: before a check has found a release, no source is known.
        click(app, ".update-advanced .el-collapse-item__header");
        EXPECT_TRUE(wait_until([&] { return text_of(app, "#update-sources-error") == "还没有检查到新版本"; }));
      }
      if (tab == "ffmpeg") {
        EXPECT_TRUE(wait_until([&] { return exists(app, "#ffmpeg-status-text"); }));
        EXPECT_EQ(text_of(app, ".ffmpeg-job .long-job-detail"), "正在下载 ffmpeg（首次较慢，约 40-160MB）…");
      }
      if (tab == "jianying") {
        EXPECT_TRUE(wait_until([&] { return text_of(app, "#jianying-dir") == "/home/me/剪映/JianyingPro Drafts"; }));
      }
      if (tab == "usage") {
        EXPECT_TRUE(wait_until([&] { return exists(app, "#usage-total"); }));
      }
      if (tab == "clients") {
        EXPECT_TRUE(wait_until([&] { return exists(app, "[data-client='cursor']"); }));
      }
      // Let the tab's answers arrive and the page paint.
      app.eval(
          "await new Promise((r) => setTimeout(r, 300)); "
          "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
      EXPECT_TRUE(save_screenshot(
          main_window(app), std::filesystem::path(GUI_ARTIFACT_DIR) / fmt::format("settings-{}-{}.png", tab, theme)));
      // A long tab is looked at down to its end too.
      const bool longer = app.eval(R"JS(
        const content = document.querySelector('.content');
        if (content.scrollHeight <= content.clientHeight + 40) return false;
        content.scrollTop = content.scrollHeight;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return true;)JS") == true;
      if (longer) {
        EXPECT_TRUE(save_screenshot(main_window(app), std::filesystem::path(GUI_ARTIFACT_DIR) /
                                                          fmt::format("settings-{}-{}-end.png", tab, theme)));
      }
    }
  }
  // Nothing the tabs did was refused by the page's security policy.
  EXPECT_EQ(app.log().find("Content Security Policy"), std::string::npos) << app.log();
  EXPECT_EQ(app.log().find("Refused to"), std::string::npos) << app.log();
}

}  // namespace
}  // namespace quarnelle::gui_test
