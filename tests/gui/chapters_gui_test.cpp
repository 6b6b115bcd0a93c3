// 章节 and 设定集 in the real window, acting as a person: AI writing streams
// from a fake chat vendor on 127.0.0.1 into the editor and is saved; a save
// that fails keeps the typed text on screen with the message beside it; a
// whole-book run stopped after its first chapter says so; a character's
// rename is carried through the book. Screenshots in light and dark.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_vendor.h"
#include "gui_harness.h"
#include "started_window.h"

namespace quarnelle::gui_test {
namespace {

using quarnelle::testing::FakeVendor;
using quarnelle::testing::ScriptedAnswer;
using quarnelle::testing::openai_chat_body;
using quarnelle::testing::openai_stream_chunks;

// A chat stream whose pieces arrive `gap` apart, for requests to the chat path.
ScriptedAnswer slow_stream(const std::vector<std::string>& pieces, std::chrono::milliseconds gap) {
  ScriptedAnswer answer = ScriptedAnswer::stream({});
  for (auto& chunk : openai_stream_chunks(pieces)) answer.chunk(std::move(chunk)).pause(gap);
  answer.on_path("/chat/completions");
  return answer;
}

std::vector<std::string> pieces(const std::string& stem, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(stem + std::to_string(i) + "。");
  return out;
}

class ChaptersGui : public ::testing::Test {
 protected:
  void SetUp() override { Xvfb::instance(); }

  void start(AppProcess& app) { ASSERT_TRUE(started_with_window_and_page(app)); }

  // Runs `body` in the page until it answers true.
  static bool wait_js(AppProcess& app, const std::string& body, std::chrono::milliseconds limit = kLongWait) {
    return wait_until([&] { return app.eval(body) == true; }, limit);
  }

  static Json call(AppProcess& app, const std::string& name, const Json& args) {
    return app.eval("try { return await window.__QUARNELLE_IPC__.invoke(" + Json(name).dump() + ", " + args.dump() +
                    "); } catch (e) { return { failed: e }; }");
  }

  // A chat provider on the fake vendor, enabled and chosen.
  static void add_chat_provider(AppProcess& app, const FakeVendor& vendor) {
    const Json id = call(app, "create_provider", {{"input", {{"name", "fake"}, {"endpoint", vendor.url("/v1")},
                                                             {"model", "fake-model"}, {"kind", "chat"},
                                                             {"enabled", true}, {"api_key", "sk-test"}}}});
    ASSERT_TRUE(id.is_number()) << id;
    call(app, "set_active_provider", {{"id", id}});
  }

  static long long new_work(AppProcess& app, const std::string& title) {
    const Json id = call(app, "create_project", {{"input", {{"title", title}}}});
    EXPECT_TRUE(id.is_number()) << id;
    return id.is_number() ? id.get<long long>() : 0;
  }

  static long long new_chapter(AppProcess& app, long long work, const std::string& title, const std::string& content,
                               const std::string& outline = "") {
    const Json id = call(app, "create_chapter",
                         {{"input", {{"project_id", work}, {"title", title}, {"content", content}, {"outline", outline}}}});
    EXPECT_TRUE(id.is_number()) << id;
    return id.is_number() ? id.get<long long>() : 0;
  }

  static void open_place(AppProcess& app, const std::string& hash, const std::string& ready_selector) {
    app.eval("location.hash = " + Json(hash).dump() + "; return true;");
    ASSERT_TRUE(wait_js(app, "return document.querySelector(" + Json(ready_selector).dump() + ") !== null;"))
        << hash << " did not show " << ready_selector;
  }

  static void click(AppProcess& app, const std::string& selector) {
    ASSERT_EQ(app.eval("const el = document.querySelector(" + Json(selector).dump() +
                       "); if (!el) return false; el.click(); return true;"),
              true)
        << selector;
  }

  // Types into a text field as a person does: the value, then an input event.
  static void type(AppProcess& app, const std::string& selector, const std::string& text) {
    ASSERT_EQ(app.eval("const el = document.querySelector(" + Json(selector).dump() +
                       "); if (!el) return false; el.focus(); el.value = " + Json(text).dump() +
                       "; el.dispatchEvent(new Event('input', { bubbles: true })); return true;"),
              true)
        << selector;
  }

  static std::string text_of(AppProcess& app, const std::string& selector) {
    const Json t = app.eval("const el = document.querySelector(" + Json(selector).dump() +
                            "); return el ? (el.value ?? el.textContent) : null;");
    return t.is_string() ? t.get<std::string>() : std::string();
  }

  void screenshot(AppProcess& app, const std::string& name) {
    app.eval("await new Promise((r) => setTimeout(r, 250)); return true;");
    auto window = find_x_window("Quarnelle", app.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(save_screenshot(*window, std::filesystem::path(GUI_ARTIFACT_DIR) / (name + ".png")));
  }

  static void set_theme(AppProcess& app, const std::string& theme) {
    app.eval("localStorage.setItem('quarnelle.theme', " + Json(theme).dump() +
             "); window.__oldPage = true; setTimeout(() => location.reload(), 0); return true;");
    ASSERT_TRUE(wait_js(app, "return window.__oldPage === undefined && document.documentElement.dataset.theme === " +
                                 Json(theme).dump() + ";"));
  }

  TempDir temp_;
};

TEST_F(ChaptersGui, AiWritingStreamsIntoThePreviewAndTheFinalTextIsSavedWithAnAiChapterVersion) {
  FakeVendor vendor;
  vendor.enqueue(slow_stream(pieces("月光落在第", 24), std::chrono::milliseconds(150)));
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  add_chat_provider(app, vendor);
  const long long work = new_work(app, "夜航船");
  const long long chapter = new_chapter(app, work, "第一章 出港", "旧的开头。", "船在夜里出港");
  open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content");

  click(app, "#ai-write-chapter");
  ASSERT_TRUE(wait_js(app, "return (document.querySelector('#ai-chapter-preview')?.textContent ?? '').length > 0;"));
  const std::size_t early = text_of(app, "#ai-chapter-preview").size();
  ASSERT_TRUE(wait_js(app, "const p = document.querySelector('#ai-chapter-preview'); return p !== null && p.textContent.length > " +
                               std::to_string(early) + ";"))
      << "the preview did not grow while the text streamed";

  ASSERT_TRUE(wait_js(app, "return document.querySelector('#chapter-content').value.includes('月光落在第23。') && "
                           "document.querySelector('.chapter-editor').dataset.saveState === 'saved';"))
      << text_of(app, "#chapter-save-state");
  const Json stored = call(app, "get_chapter", {{"id", chapter}});
  EXPECT_NE(stored["content"].get<std::string>().find("月光落在第0。"), std::string::npos) << stored;
  EXPECT_EQ(stored["content"].get<std::string>().find("旧的开头"), std::string::npos) << stored;
  const Json versions = call(app, "list_chapter_versions", {{"chapterId", chapter}});
  ASSERT_TRUE(versions.is_array()) << versions;
  bool ai_version = false;
  for (const auto& v : versions) ai_version = ai_version || v["source"] == "ai_chapter";
  EXPECT_TRUE(ai_version) << versions;

  // The versions panel lists it by its source.
  click(app, "#toggle-versions");
  EXPECT_TRUE(wait_js(app, "return document.querySelector(\".version-row[data-source='ai_chapter']\") !== null;"));

  for (const char* theme : {"light", "dark"}) {
    set_theme(app, theme);
    open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content");
    click(app, "#toggle-versions");
    screenshot(app, std::string("chapters-editor-") + theme);
  }
}

TEST_F(ChaptersGui, ASaveThatFailsKeepsTheTypedTextInTheEditorWithTheMessageBesideIt) {
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const long long work = new_work(app, "雨夜");
  const long long chapter = new_chapter(app, work, "第一章", "开头。");
  for (int i = 2; i <= 40; ++i) new_chapter(app, work, "第" + std::to_string(i) + "章", "正文" + std::to_string(i));
  open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('#chapter-content').value === '开头。';"));

  // The chapter goes away behind the editor's back, so its save must fail.
  call(app, "delete_chapter", {{"id", chapter}});
  const std::string typed = "开头。她推开门，雨声一下子涌了进来。";
  type(app, "#chapter-content", typed);
  click(app, "#save-chapter");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('#chapter-save-error') !== null;"));
  EXPECT_NE(text_of(app, "#chapter-save-error").find("不存在"), std::string::npos) << text_of(app, "#chapter-save-error");
  EXPECT_EQ(text_of(app, "#chapter-content"), typed);
  EXPECT_EQ(app.eval("return document.querySelector('.chapter-editor').dataset.saveState;"), "failed");

  // Leaving by the sidebar asks first; staying keeps the text.
  click(app, "#nav-works");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('.qn-unsaved') !== null;")) << "leaving did not ask";
  click(app, ".qn-unsaved .el-message-box__headerbtn");
  ASSERT_TRUE(wait_js(app, "return location.hash.endsWith('/chapters') && "
                           "document.querySelector('#chapter-content')?.value === " + Json(typed).dump() + ";"));
}

TEST_F(ChaptersGui, WholeBookGenerationStoppedAfterTheFirstChapterSaysSoInItsPanel) {
  FakeVendor vendor;
  vendor.enqueue(slow_stream(pieces("第一章正文", 3), std::chrono::milliseconds(20)));
  vendor.enqueue(ScriptedAnswer::json(200, openai_chat_body("第一章的摘要")).on_path("/chat/completions"));
  vendor.enqueue(slow_stream(pieces("第二章正文", 200), std::chrono::milliseconds(300)));
  vendor.enqueue(slow_stream(pieces("第三章正文", 200), std::chrono::milliseconds(300)));
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  add_chat_provider(app, vendor);
  const long long work = new_work(app, "三章书");
  const long long first = new_chapter(app, work, "第一章", "", "主角出场");
  const long long second = new_chapter(app, work, "第二章", "", "遇到对手");
  new_chapter(app, work, "第三章", "", "决战");
  open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#start-book-gen");

  click(app, "#start-book-gen");
  ASSERT_TRUE(wait_js(app, "return document.querySelector(\"[data-job='ai://book-gen']\") !== null;"));
  // The first chapter is written when its row shows words.
  ASSERT_TRUE(wait_js(app, "const row = document.querySelector(\".chapter-row[data-chapter-id='" + std::to_string(first) +
                               "'] .chapter-row-words\"); return row !== null && row.textContent.trim() !== '0 字';"));
  click(app, "[data-job='ai://book-gen'] .el-button");
  ASSERT_TRUE(wait_js(app, "return document.querySelector(\"[data-job='ai://book-gen']\")?.dataset.phase === 'cancelled';"))
      << text_of(app, "#book-gen-panel");
  EXPECT_NE(text_of(app, "#book-gen-panel").find("已停止：完成 1/3 章"), std::string::npos) << text_of(app, "#book-gen-panel");
  EXPECT_EQ(call(app, "get_chapter", {{"id", second}})["content"], "");

  for (const char* theme : {"light", "dark"}) {
    set_theme(app, theme);
    open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-list");
    screenshot(app, std::string("chapters-list-") + theme);
  }
}

TEST_F(ChaptersGui, ACharacterRenameIsCarriedThroughTheBookAndAOneCharacterOldNameIsRefused) {
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const long long work = new_work(app, "山海");
  const long long chapter = new_chapter(app, work, "王小明下山", "王小明背起包袱。李站在门口。");
  call(app, "create_character", {{"input", {{"project_id", work}, {"name", "王小明"}, {"role", "主角"},
                                            {"one_liner", "王小明是山里长大的少年"}}}});
  call(app, "create_character", {{"input", {{"project_id", work}, {"name", "李"}, {"role", "配角"}}}});
  open_place(app, "#/works/" + std::to_string(work) + "/bible", ".card[data-name='王小明']");

  auto rename = [&](const std::string& from, const std::string& to) {
    click(app, ".card[data-name='" + from + "'] [data-action='edit']");
    ASSERT_TRUE(wait_js(app, "const el = document.querySelector('#character-name'); return el !== null && el.offsetParent !== null;"));
    type(app, "#character-name", to);
    click(app, "#save-character");
    ASSERT_TRUE(wait_js(app, "return document.querySelector('#rename-offer') !== null;"));
    click(app, "#rename-sync");
  };

  rename("王小明", "王大明");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('#rename-result') !== null;"));
  EXPECT_NE(text_of(app, "#rename-result").find("章节 1 章"), std::string::npos) << text_of(app, "#rename-result");
  const Json stored = call(app, "get_chapter", {{"id", chapter}});
  EXPECT_EQ(stored["title"], "王大明下山");
  EXPECT_EQ(stored["content"], "王大明背起包袱。李站在门口。");
  EXPECT_TRUE(wait_js(app, "return document.querySelector(\".card[data-name='王大明']\")?.textContent.includes('王大明是山里长大的少年');"));

  rename("李", "李四");
  ASSERT_TRUE(wait_js(app, "return (document.querySelector('#rename-offer')?.textContent ?? '').includes('只有一个字');"));
  EXPECT_NE(text_of(app, "#rename-offer").find("旧名「李」只有一个字，自动替换会误改大量无关文字，请到正文里手动修改"), std::string::npos)
      << text_of(app, "#rename-offer");
  EXPECT_EQ(call(app, "get_chapter", {{"id", chapter}})["content"], "王大明背起包袱。李站在门口。");

  for (const char* theme : {"light", "dark"}) {
    set_theme(app, theme);
    open_place(app, "#/works/" + std::to_string(work) + "/bible", ".card");
    screenshot(app, std::string("bible-") + theme);
  }
}

}  // namespace
}  // namespace quarnelle::gui_test
