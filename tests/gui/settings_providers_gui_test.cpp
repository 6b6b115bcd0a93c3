// 设置 → 聊天 / 配音 in the real window, used as a person does: add an
// OpenAI-compatible provider that points at a vendor on 127.0.0.1, list its
// models, test it, and see that the stored key stays out of the page until
// 「显示密钥」 is pressed.

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "gui_harness.h"

namespace quarnelle::gui_test {
namespace {

// An OpenAI-compatible vendor on 127.0.0.1: a model list under /v1/models and
// a one-line chat answer under /v1/chat/completions. It keeps the
// Authorization header of every request so the test can see which key went.
class LoopbackVendor {
 public:
  LoopbackVendor() {
    server_.Get("/v1/models", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      const Json body = {{"object", "list"},
                         {"data",
                          {{{"id", "fake-chat-1"}, {"object", "model"}},
                           {{"id", "fake-chat-2"}, {"object", "model"}},
                           {{"id", "text-embedding-fake"}, {"object", "model"}}}}};
      response.set_content(body.dump(), "application/json");
    });
    server_.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      const Json body = {
          {"id", "c1"},
          {"object", "chat.completion"},
          {"model", "fake-chat-2"},
          {"choices",
           {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "pong"}}}, {"finish_reason", "stop"}}}}};
      response.set_content(body.dump(), "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: requests queue until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackVendor() {
    // A stop before the loop runs would be lost and the loop never end.
    wait_until([&] { return server_.is_running(); });
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

  // "METHOD path Authorization" of every request so far.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void record(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request.method + " " + request.path + " " + request.get_header_value("Authorization"));
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

constexpr const char* kKey = "sk-gui-secret-4711";

class SettingsProvidersGui : public ::testing::Test {
 protected:
  void SetUp() override {
    Xvfb::instance();
    ASSERT_TRUE(app_.start_first_instance()) << app_.log();
    ASSERT_TRUE(wait_until([&] {
      const auto window = find_x_window("Quarnelle", app_.pid());
      return window && window->viewable;
    })) << app_.log();
    ASSERT_TRUE(app_.wait_page_ready()) << app_.log();
  }

  // Waits until a page expression is true.
  bool wait_for(const std::string& expression) {
    return wait_until([&] { return app_.eval("return Boolean(" + expression + ");") == true; });
  }

  // Clicks the element a selector names, once it is there.
  void click(const std::string& selector) {
    const std::string found = fmt::format("document.querySelector({})", Json(selector).dump());
    ASSERT_TRUE(wait_for(found)) << "nothing to click at " << selector;
    app_.eval(found + ".click(); return true;");
  }

  // Types into a named input as a person does: the value, then its input event.
  void type(const std::string& name, const std::string& text) {
    const std::string found = fmt::format("document.querySelector('input[name=\"{}\"]')", name);
    ASSERT_TRUE(wait_for(found)) << "no field " << name;
    app_.eval(fmt::format(
        "const f = {}; f.value = {}; f.dispatchEvent(new Event('input', {{ bubbles: true }})); return true;", found,
        Json(text).dump()));
  }

  Json text_of(const std::string& selector) {
    return app_.eval(
        fmt::format("return document.querySelector({})?.textContent.trim() ?? null;", Json(selector).dump()));
  }

  // Whether the page holds `text` anywhere: its markup, the values of its
  // fields, or its local storage.
  bool page_holds(const std::string& text) {
    return app_.eval(fmt::format(R"JS(
      const wanted = {};
      const fields = Array.from(document.querySelectorAll('input, textarea')).map((f) => f.value);
      const stored = Object.keys(localStorage).map((k) => localStorage.getItem(k));
      return [document.documentElement.outerHTML, ...fields, ...stored].some((t) => (t ?? '').includes(wanted));)JS",
                                 Json(text).dump())) == true;
  }

  void open_tab(const std::string& tab) {
    click("#nav-settings");
    click(fmt::format(".settings-tab[data-tab=\"{}\"]", tab));
    ASSERT_TRUE(wait_for(fmt::format("document.querySelector('.providers[data-kind=\"{}\"]')", tab)));
  }

  void screenshot(const std::string& name) {
    app_.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    const auto window = find_x_window("Quarnelle", app_.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(save_screenshot(*window, std::filesystem::path(GUI_ARTIFACT_DIR) / name));
  }

  void choose_theme(const std::string& theme) {
    click("#nav-settings");
    click(".settings-tab[data-tab=\"prefs\"]");
    click(fmt::format("#pref-theme input[value=\"{}\"]", theme));
    ASSERT_TRUE(wait_for(fmt::format("document.documentElement.dataset.theme === '{}'", theme)));
  }

  TempDir temp_;
  AppProcess app_{temp_.path()};
};

TEST_F(SettingsProvidersGui, AProviderAddedFromTheCatalogueListsItsModelsPassesItsTestAndKeepsItsKeyHidden) {
  LoopbackVendor vendor;
  open_tab("chat");
  EXPECT_EQ(text_of("[data-testid=\"providers-empty\"]"), "还没有聊天供应商。");

  // From the catalogue: the custom OpenAI-compatible preset, pointed at the vendor.
  click("#provider-add-preset");
  ASSERT_TRUE(wait_for("document.querySelector('[data-preset-key=\"openai_compatible_custom\"]')"));
  screenshot("settings-chat-presets-light.png");
  click("[data-preset-key=\"openai_compatible_custom\"]");
  type("name", "本机测试供应商");
  type("endpoint", vendor.url("/v1"));
  type("api-key", kKey);

  // 「获取」 shows the vendor's chat models (the embedding model is left out) and the time taken.
  click("[data-action=\"fetch-models\"]");
  ASSERT_TRUE(wait_for("document.querySelector('[data-testid=\"probe-result\"]')")) << app_.log();
  EXPECT_EQ(app_.eval("return Array.from(document.querySelectorAll('[data-testid=\"probe-result\"] [data-model]'))"
                      ".map((n) => n.dataset.model);"),
            (Json{"fake-chat-1", "fake-chat-2"}));
  EXPECT_TRUE(text_of("[data-testid=\"probe-result\"] .probe-summary")
                  .get<std::string>()
                  .starts_with("获取到 2 个模型，响应用时"));
  click("[data-testid=\"probe-result\"] [data-model=\"fake-chat-2\"]");
  EXPECT_EQ(app_.eval("return document.querySelector('input[name=\"model\"]').value;"), "fake-chat-2");

  // 「测试」 on the unsaved values sends one chat request with the typed key.
  click("[data-action=\"form-test\"]");
  ASSERT_TRUE(wait_for("document.querySelector('[data-testid=\"form-test-result\"]')")) << app_.log();
  EXPECT_EQ(text_of("[data-testid=\"form-test-result\"]"), "连接成功");
  screenshot("settings-chat-form-light.png");

  click("[data-action=\"save-enable\"]");
  const std::string row = "[data-provider-name=\"本机测试供应商\"]";
  ASSERT_TRUE(wait_for(fmt::format("document.querySelector('{} [data-badge=\"active\"]')", row))) << app_.log();
  EXPECT_TRUE(wait_for("!document.querySelector('[data-testid=\"provider-form\"]')"));
  EXPECT_EQ(text_of(row + " [data-badge=\"has-key\"]"), "已存密钥");
  EXPECT_EQ(text_of(row + " .provider-model"), "fake-chat-2");
  EXPECT_EQ(text_of("[data-testid=\"active-provider\"]"), "当前启用：本机测试供应商");

  // The stored provider passes its own test.
  click(row + " [data-action=\"test\"]");
  ASSERT_TRUE(wait_for(fmt::format(
      "document.querySelector('{} [data-testid=\"provider-test-result\"]')?.textContent === '连接成功'", row)))
      << text_of(row + " [data-testid=\"provider-test-result\"]");

  const std::vector<std::string> seen = vendor.requests();
  const std::string bearer = std::string("Bearer ") + kKey;
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /v1/models " + bearer, "POST /v1/chat/completions " + bearer,
                                            "POST /v1/chat/completions " + bearer}));

  // The key is nowhere in the page, not even in the edit form, until asked for.
  EXPECT_FALSE(page_holds(kKey));
  click(row + " [data-action=\"edit\"]");
  ASSERT_TRUE(wait_for("document.querySelector('[data-action=\"key-reveal\"]')"));
  EXPECT_EQ(app_.eval("return document.querySelector('input[name=\"endpoint\"]').value;"), vendor.url("/v1"));
  EXPECT_FALSE(page_holds(kKey));
  click("[data-action=\"key-reveal\"]");
  ASSERT_TRUE(wait_for("document.querySelector('[data-testid=\"revealed-key\"]')"));
  EXPECT_NE(text_of("[data-testid=\"revealed-key\"]").get<std::string>().find(kKey), std::string::npos);
  click("[data-action=\"key-hide\"]");
  EXPECT_TRUE(wait_for("!document.querySelector('[data-testid=\"revealed-key\"]')"));
  EXPECT_FALSE(page_holds(kKey));

  // Neither the program's log nor its database holds the key in clear.
  EXPECT_EQ(app_.log().find(kKey), std::string::npos);
  std::ifstream database(app_.data_dir() / "app.db", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(database)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find(kKey), std::string::npos);
}

// A chat provider whose preset gives no model is not saved without one: the
// form says so beside 模型 and stores nothing until a model is chosen. Its
// edit dialog then says when 测试 reads the stored provider, not the form.
TEST_F(SettingsProvidersGui, AChatProviderIsNotSavedWithoutAModelAndItsEditTestSaysWhatItReads) {
  LoopbackVendor vendor;
  open_tab("chat");
  click("#provider-add-preset");
  click("[data-preset-key=\"openai_compatible_custom\"]");
  type("name", "没填模型的中转");
  type("endpoint", vendor.url("/v1"));
  type("api-key", kKey);
  EXPECT_EQ(app_.eval("return document.querySelector('input[name=\"model\"]').value;"), "");

  const std::string model_error = "document.querySelector('.provider-form .el-form-item.is-error')";
  for (const std::string action : {"save-enable", "save-only"}) {
    click(fmt::format("[data-action=\"{}\"]", action));
    ASSERT_TRUE(
        wait_for(model_error + "?.querySelector('.el-form-item__error')?.textContent.trim() === '请先填写模型名'"))
        << app_.eval("return document.querySelector('[data-testid=\"provider-form\"]')?.innerText ?? null;");
    EXPECT_EQ(app_.eval("return " + model_error + ".querySelector('.el-form-item__label').textContent.trim();"),
              "模型");
  }
  screenshot("settings-chat-form-no-model-light.png");
  // Nothing stored, the dialog open with everything as typed.
  EXPECT_EQ(app_.eval("return (await window.__QUARNELLE_IPC__.invoke('list_providers', {})).length;"), 0);
  EXPECT_TRUE(wait_for("document.querySelector('[data-testid=\"provider-form\"]')"));
  EXPECT_EQ(app_.eval("return document.querySelector('input[name=\"api-key\"]').value;"), kKey);
  EXPECT_TRUE(vendor.requests().empty());

  // 「获取」 offers the vendor's models; with one chosen the provider is saved.
  click("[data-action=\"fetch-models\"]");
  click("[data-testid=\"probe-result\"] [data-model=\"fake-chat-1\"]");
  click("[data-action=\"save-enable\"]");
  const std::string row = "[data-provider-name=\"没填模型的中转\"]";
  ASSERT_TRUE(wait_for(fmt::format("document.querySelector('{} [data-badge=\"active\"]')", row))) << app_.log();
  EXPECT_EQ(text_of(row + " .provider-model"), "fake-chat-1");

  // Editing: with no key typed, 测试 reads the stored provider, and the form
  // says so while the typed values differ from it.
  click(row + " [data-action=\"edit\"]");
  ASSERT_TRUE(wait_for("document.querySelector('input[name=\"model\"]')?.value === 'fake-chat-1'"));
  EXPECT_EQ(text_of("[data-testid=\"form-test-note\"]"), nullptr);
  type("model", "fake-chat-2");
  ASSERT_TRUE(wait_for("document.querySelector('[data-testid=\"form-test-note\"]')"));
  EXPECT_EQ(text_of("[data-testid=\"form-test-note\"]"), "测试使用已保存的配置；先保存再测试所填内容");
  click("[data-action=\"form-test\"]");
  ASSERT_TRUE(wait_for("document.querySelector('[data-testid=\"form-test-result\"]')")) << app_.log();
  EXPECT_EQ(text_of("[data-testid=\"form-test-result\"]"), "连接成功（按已保存的配置与密钥）");
  screenshot("settings-chat-edit-test-note-light.png");
  // Cleared, the model is asked for in the edit dialog too; the stored one stays.
  type("model", " ");
  click("[data-action=\"save\"]");
  ASSERT_TRUE(
      wait_for(model_error + "?.querySelector('.el-form-item__error')?.textContent.trim() === '请先填写模型名'"));
  EXPECT_EQ(app_.eval("return (await window.__QUARNELLE_IPC__.invoke('list_providers', {}))[0].model;"), "fake-chat-1");
}

TEST_F(SettingsProvidersGui, TheChatAndSpeechTabsReadWellInLightAndDark) {
  // A provider of each kind, so the pictures show a filled list and the
  // speech vendor's voices.
  const Json created = app_.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    await ipc.invoke('create_provider', { input: { name: 'DeepSeek', endpoint: 'https://api.deepseek.com/v1', model: 'deepseek-flash', kind: 'chat', extra: '{"protocol":"openai_compatible"}' } });
    await ipc.invoke('create_provider', { input: { name: '本地 Ollama', endpoint: 'http://127.0.0.1:11434/v1', model: 'qwen3:8b', kind: 'chat' } });
    await ipc.invoke('create_provider', { input: { name: '硅基流动 配音 CosyVoice', endpoint: 'https://api.siliconflow.cn/v1', model: 'FunAudioLLM/CosyVoice2-0.5B', kind: 'tts', api_key: 'sk-not-shown' } });
    return true;)JS");
  ASSERT_EQ(created, true) << app_.log();
  for (const std::string theme : {"light", "dark"}) {
    choose_theme(theme);
    open_tab("chat");
    ASSERT_TRUE(wait_for("document.querySelectorAll('.provider-row').length === 2"));
    screenshot("settings-chat-" + theme + ".png");
    if (theme == "dark") {
      click("[data-provider-name=\"DeepSeek\"] [data-action=\"edit\"]");
      ASSERT_TRUE(wait_for("document.querySelector('[data-testid=\"preset-note\"]')"));
      screenshot("settings-chat-form-dark.png");
      click("[data-testid=\"provider-form\"] .el-dialog__headerbtn");
      ASSERT_TRUE(wait_for("!document.querySelector('[data-testid=\"provider-form\"]')"));
    }
    open_tab("tts");
    ASSERT_TRUE(wait_for("document.querySelector('[data-testid=\"narrator-voice\"]')"));
    ASSERT_TRUE(wait_for("document.querySelector('.provider-row [data-badge=\"active\"]')"));
    screenshot("settings-tts-" + theme + ".png");
  }
  // The speech tab offers the narrator voices of the vendor in use.
  click("[data-testid=\"narrator-voice\"] .el-select__wrapper");
  ASSERT_TRUE(wait_for("document.querySelectorAll('.el-select-dropdown__item').length > 1"));
  const Json labels = app_.eval(
      "return Array.from(document.querySelectorAll('.el-select-dropdown__item')).map((n) => n.textContent.trim());");
  EXPECT_EQ(labels[0], "不指定（用供应商默认音色）");
  EXPECT_EQ(labels[1], "沉稳男声（男）");
  EXPECT_FALSE(page_holds("sk-not-shown"));
}

// A provider shared with a passphrase comes back through 导入配置 once the
// same passphrase is typed, key included.
TEST_F(SettingsProvidersGui, ASharedProviderComesBackThroughImportWithItsPassphrase) {
  const Json created = app_.eval(R"JS(
    return await window.__QUARNELLE_IPC__.invoke('create_provider', { input: { name: '即梦 Seedream', endpoint: 'https://ark.example.test/api/v3', model: 'seedream-x', kind: 'image', api_key: 'sk-shared-0815' } });)JS");
  ASSERT_TRUE(created.is_number()) << created;
  open_tab("image");
  click("[data-provider-name=\"即梦 Seedream\"] [data-action=\"share\"]");
  type("share-passphrase", "芝麻开门");
  click("[data-action=\"make-share\"]");
  ASSERT_TRUE(
      wait_for("document.querySelector('textarea[name=\"share-output\"]')?.value.startsWith('quarnelle-provider-v1.')"))
      << app_.log();
  const Json share = app_.eval("return document.querySelector('textarea[name=\"share-output\"]').value;");
  click("[data-testid=\"share-dialog\"] .el-dialog__headerbtn");
  ASSERT_TRUE(wait_for("!document.querySelector('[data-testid=\"share-dialog\"]')"));

  click("#provider-import");
  ASSERT_TRUE(wait_for("document.querySelector('textarea[name=\"import-share\"]')"));
  app_.eval(
      fmt::format("const f = document.querySelector('textarea[name=\"import-share\"]'); f.value = {}; "
                  "f.dispatchEvent(new Event('input', {{ bubbles: true }})); return true;",
                  share.dump()));
  click("[data-action=\"preview-share\"]");
  type("import-passphrase", "芝麻开门");
  click("[data-action=\"import-encrypted\"]");
  ASSERT_TRUE(wait_for("document.querySelectorAll('[data-provider-name=\"即梦 Seedream\"]').length === 2"))
      << app_.log();
  const Json keys = app_.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const rows = (await ipc.invoke('list_providers', {})).filter((p) => p.kind === 'image');
    return await Promise.all(rows.map((p) => ipc.invoke('reveal_provider_key', { id: p.id })));)JS");
  EXPECT_EQ(keys, (Json{"sk-shared-0815", "sk-shared-0815"}));
}

}  // namespace
}  // namespace quarnelle::gui_test
