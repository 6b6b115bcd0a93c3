// 章节 and 设定集 in the real window, acting as a person: AI writing streams
// from a fake chat vendor on 127.0.0.1 into the editor and is saved; a save
// that fails keeps the typed text on screen with the message beside it; a
// whole-book run stopped after its first chapter says so; a character's
// rename is carried through the book; a term and an event are made in their
// tabs, a refused save keeping the dialog open; an AI client's edit of the
// open chapter (over the program's real RPC) is never written over, a clean
// editor follows it, 对比 marks what differs (a long comparison off the
// page's thread) and a minute of a client writing beside the person loses no
// text; leaving asks only about unsaved text and 不保存 keeps the stored one;
// the tray's 退出 asks the same question and waits for its answer.
// Screenshots in light and dark.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "gui_harness.h"
#include "started_window.h"
#include "support/fake_vendor.h"

namespace quarnelle::gui_test {
namespace {

using quarnelle::testing::FakeVendor;
using quarnelle::testing::openai_chat_body;
using quarnelle::testing::openai_stream_chunks;
using quarnelle::testing::ScriptedAnswer;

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
    const Json id = call(app, "create_provider",
                         {{"input",
                           {{"name", "fake"},
                            {"endpoint", vendor.url("/v1")},
                            {"model", "fake-model"},
                            {"kind", "chat"},
                            {"enabled", true},
                            {"api_key", "sk-test"}}}});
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
    const Json id =
        call(app, "create_chapter",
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

  // A tool call as an AI client makes it: over the program's RPC endpoint
  // with the token of its endpoint file. Answers the tool's data.
  static Json rpc(AppProcess& app, const std::string& tool, const Json& args) {
    Json endpoint;
    const bool published = wait_until([&] {
      std::ifstream in(app.data_dir() / "mcp-rpc.json");
      std::stringstream text;
      text << in.rdbuf();
      endpoint = Json::parse(text.str(), nullptr, false);
      return endpoint.is_object() && endpoint.contains("url") && endpoint.contains("token");
    });
    EXPECT_TRUE(published) << "no RPC endpoint file";
    if (!published) return {};
    const std::string url = endpoint["url"];
    const std::size_t colon = url.rfind(':');
    const int port = std::stoi(url.substr(colon + 1));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const Json body = {{"tool", tool}, {"args", args}};
    auto answer = client.Post("/mcp-rpc", {{"Authorization", "Bearer " + endpoint["token"].get<std::string>()}},
                              body.dump(), "application/json");
    EXPECT_TRUE(answer && answer->status == 200) << tool << ": " << (answer ? answer->body : "no answer");
    if (!answer) return {};
    const Json reply = Json::parse(answer->body, nullptr, false);
    EXPECT_EQ(reply.value("ok", false), true) << tool << ": " << answer->body;
    return reply.is_object() ? reply.value("data", Json()) : Json();
  }

  // Whether `text` is the chapter's text or one of its versions.
  static bool kept_somewhere(AppProcess& app, long long chapter, const std::string& text) {
    if (call(app, "get_chapter", {{"id", chapter}})["content"] == text) return true;
    for (const auto& meta : call(app, "list_chapter_versions", {{"chapterId", chapter}})) {
      if (call(app, "get_chapter_version", {{"versionId", meta["id"]}})["content"] == text) return true;
    }
    return false;
  }

  static std::string stored_text(AppProcess& app, long long chapter) {
    const Json stored = call(app, "get_chapter", {{"id", chapter}});
    return stored.contains("content") ? stored["content"].get<std::string>() : std::string();
  }

  // Opens a chapter of the chapters page by its row.
  static void open_chapter(AppProcess& app, long long chapter, const std::string& content) {
    click(app, ".chapter-row[data-chapter-id='" + std::to_string(chapter) + "']");
    ASSERT_TRUE(wait_js(
        app, "return document.querySelector('.chapter-editor')?.dataset.chapterId === '" + std::to_string(chapter) +
                 "' && document.querySelector('#chapter-content').value === " + Json(content).dump() + ";"));
  }

  // A new work with one chapter of `content`, open in 章节; the chapter's id.
  long long open_new_chapter(AppProcess& app, const std::string& work_title, const std::string& content) {
    const long long work = new_work(app, work_title);
    const long long chapter = new_chapter(app, work, "第一章", content);
    open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content");
    open_chapter(app, chapter, content);
    return chapter;
  }

  // Clicks a button of the open message box by its label.
  static void answer_box(AppProcess& app, const std::string& box, const std::string& label) {
    ASSERT_EQ(app.eval("const b = [...document.querySelectorAll(" + Json(box + " button").dump() +
                       ")].find((b) => b.textContent.trim() === " + Json(label).dump() +
                       "); if (!b) return false; b.click(); return true;"),
              true)
        << box << " " << label;
  }

  // Clicks `selector` and times the page's frames until `done` answers true:
  // the longest gap between two frames, in ms, and the frames seen.
  static Json frames_until(AppProcess& app, const std::string& selector, const std::string& done) {
    app.eval(
        "window.__gaps = []; let last = performance.now(); window.__timing = true;"
        "const tick = (now) => { window.__gaps.push(now - last); last = now; if (window.__timing) "
        "requestAnimationFrame(tick); }; requestAnimationFrame(tick);"
        "document.querySelector(" +
        Json(selector).dump() + ").click(); return true;");
    if (!wait_js(app, done, std::chrono::seconds(60))) return Json();
    return app.eval(
        "window.__timing = false; return { worst: Math.round(Math.max(...window.__gaps)), "
        "frames: window.__gaps.length };");
  }

  static void pause(AppProcess& app, int ms) {
    app.eval("await new Promise((r) => setTimeout(r, " + std::to_string(ms) + ")); return true;");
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
  ASSERT_TRUE(wait_js(
      app, "const p = document.querySelector('#ai-chapter-preview'); return p !== null && p.textContent.length > " +
               std::to_string(early) + ";"))
      << "the preview did not grow while the text streamed";

  ASSERT_TRUE(wait_js(app,
                      "return document.querySelector('#chapter-content').value.includes('月光落在第23。') && "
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
  EXPECT_NE(text_of(app, "#chapter-save-error").find("不存在"), std::string::npos)
      << text_of(app, "#chapter-save-error");
  EXPECT_EQ(text_of(app, "#chapter-content"), typed);
  EXPECT_EQ(app.eval("return document.querySelector('.chapter-editor').dataset.saveState;"), "failed");

  // Leaving by the sidebar asks first; staying keeps the text.
  click(app, "#nav-works");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('.qn-unsaved') !== null;")) << "leaving did not ask";
  click(app, ".qn-unsaved .el-message-box__headerbtn");
  ASSERT_TRUE(wait_js(app,
                      "return location.hash.endsWith('/chapters') && "
                      "document.querySelector('#chapter-content')?.value === " +
                          Json(typed).dump() + ";"));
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
  ASSERT_TRUE(wait_js(app, "const row = document.querySelector(\".chapter-row[data-chapter-id='" +
                               std::to_string(first) +
                               "'] .chapter-row-words\"); return row !== null && row.textContent.trim() !== '0 字';"));
  click(app, "[data-job='ai://book-gen'] .el-button");
  ASSERT_TRUE(
      wait_js(app, "return document.querySelector(\"[data-job='ai://book-gen']\")?.dataset.phase === 'cancelled';"))
      << text_of(app, "#book-gen-panel");
  EXPECT_NE(text_of(app, "#book-gen-panel").find("已停止：完成 1/3 章"), std::string::npos)
      << text_of(app, "#book-gen-panel");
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
  call(app, "create_character",
       {{"input",
         {{"project_id", work}, {"name", "王小明"}, {"role", "主角"}, {"one_liner", "王小明是山里长大的少年"}}}});
  call(app, "create_character", {{"input", {{"project_id", work}, {"name", "李"}, {"role", "配角"}}}});
  open_place(app, "#/works/" + std::to_string(work) + "/bible", ".card[data-name='王小明']");

  auto rename = [&](const std::string& from, const std::string& to) {
    click(app, ".card[data-name='" + from + "'] [data-action='edit']");
    ASSERT_TRUE(wait_js(
        app, "const el = document.querySelector('#character-name'); return el !== null && el.offsetParent !== null;"));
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
  EXPECT_TRUE(wait_js(
      app,
      "return document.querySelector(\".card[data-name='王大明']\")?.textContent.includes('王大明是山里长大的少年');"));

  rename("李", "李四");
  ASSERT_TRUE(
      wait_js(app, "return (document.querySelector('#rename-offer')?.textContent ?? '').includes('只有一个字');"));
  EXPECT_NE(text_of(app, "#rename-offer").find("旧名「李」只有一个字，自动替换会误改大量无关文字，请到正文里手动修改"),
            std::string::npos)
      << text_of(app, "#rename-offer");
  EXPECT_EQ(call(app, "get_chapter", {{"id", chapter}})["content"], "王大明背起包袱。李站在门口。");

  for (const char* theme : {"light", "dark"}) {
    set_theme(app, theme);
    open_place(app, "#/works/" + std::to_string(work) + "/bible", ".card");
    screenshot(app, std::string("bible-") + theme);
  }
}

// 世界观 and 时间线 as a person uses them: a step that cannot start and a
// save the core refuses both keep the dialog open with the reason in it; a
// term is made, edited and, after its confirmation, deleted; an event is made.
TEST_F(ChaptersGui, ATermAndAnEventAreMadeInTheirTabsAndARefusedSaveKeepsTheDialogOpenWithItsReason) {
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const long long work = new_work(app, "青云");
  open_place(app, "#/works/" + std::to_string(work) + "/bible", "[data-tab='world']");
  auto visible = [](const std::string& selector) {
    return "const el = document.querySelector(" + Json(selector).dump() +
           "); return el !== null && el.offsetParent !== null;";
  };
  auto dialog_says = [](const std::string& field, const std::string& text) {
    return "return (document.querySelector(" + Json(field).dump() +
           ")?.closest('.el-dialog')?.textContent ?? '').includes(" + Json(text).dump() + ");";
  };

  click(app, "#tab-world");
  click(app, "#new-world");
  ASSERT_TRUE(wait_js(app, visible("#world-term")));
  click(app, "#ai-world");
  EXPECT_TRUE(wait_js(app, dialog_says("#world-term", "请先填写词条名")));
  click(app, "#save-world");
  EXPECT_TRUE(wait_js(app, dialog_says("#world-term", "词条名不能为空")));
  EXPECT_TRUE(wait_js(app, visible("#world-term")));
  type(app, "#world-term", "青云门");
  click(app, "#save-world");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('[data-world-id] strong')?.textContent === '青云门';"));
  EXPECT_TRUE(wait_js(app, "return document.querySelector('#world-term')?.offsetParent === null;"));
  EXPECT_NE(text_of(app, "[data-tab='world'] .tab-bar").find("共 1 个词条"), std::string::npos);

  click(app, "[data-world-id] .entry-actions button");
  ASSERT_TRUE(wait_js(app, visible("#world-term")));
  EXPECT_EQ(text_of(app, "#world-term"), "青云门");
  EXPECT_FALSE(app.eval(dialog_says("#world-term", "词条名不能为空")) == true)
      << "a fresh edit forgets the last failure";
  type(app, "#world-term", "青云宗");
  click(app, "#save-world");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('[data-world-id] strong')?.textContent === '青云宗';"));
  const Json terms = call(app, "list_worldbuilding", {{"projectId", work}});
  ASSERT_TRUE(terms.is_array() && terms.size() == 1) << terms;
  EXPECT_EQ(terms[0]["term"], "青云宗");

  click(app, "[data-world-id] .entry-actions button + button");
  ASSERT_TRUE(wait_js(
      app, "return (document.querySelector('.qn-confirm')?.textContent ?? '').includes('删除词条「青云宗」');"));
  click(app, ".qn-confirm .el-button--danger");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('[data-world-id]') === null;"));
  EXPECT_NE(text_of(app, "[data-tab='world'] .empty-state").find("还没有世界观词条"), std::string::npos);
  EXPECT_EQ(call(app, "list_worldbuilding", {{"projectId", work}}), Json::array());

  click(app, "#tab-timeline");
  click(app, "#new-timeline");
  ASSERT_TRUE(wait_js(app, visible("#timeline-label")));
  type(app, "#timeline-label", "第三年春");
  click(app, "#save-timeline");
  EXPECT_TRUE(wait_js(app, dialog_says("#timeline-label", "事件内容不能为空")));
  type(app, "#timeline-event", "林舟离开渡口");
  click(app, "#save-timeline");
  ASSERT_TRUE(wait_js(
      app, "return (document.querySelector('[data-timeline-id]')?.textContent ?? '').includes('林舟离开渡口');"));
  const Json events = call(app, "list_timeline", {{"projectId", work}});
  ASSERT_TRUE(events.is_array() && events.size() == 1) << events;
  EXPECT_EQ(events[0]["time_label"], "第三年春");
}

// The three ways the editor used to write an AI client's text over: the
// autosave of typing made before the client's write, a keystroke after it,
// and 保存标题与章纲 (which sends the text too). Each time the client's text
// is still there afterwards, in the chapter or a version, and the page said so
// within seconds.
TEST_F(ChaptersGui, AnAiClientsEditOfTheOpenChapterIsNeverWrittenOver) {
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const long long work = new_work(app, "潮汐");
  const std::string earlier = "潮水退了。";
  const std::string theirs = "潮水退了，沙滩上露出一行脚印。";
  struct Way {
    std::string name;
    long long chapter = 0;
  };
  std::vector<Way> ways = {{"typing before the client's write"}, {"a keystroke after it"}, {"保存标题与章纲"}};
  for (auto& way : ways) way.chapter = new_chapter(app, work, way.name, earlier);
  open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content");

  const std::string notice =
      "return document.querySelector('#outside-change-headline')?.textContent === "
      "'本章已在别处被修改（可能是 AI 客户端）';";
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    open_chapter(app, way.chapter, earlier);
    if (HasFatalFailure()) return;
    std::string mine = earlier;
    if (way.name == ways[0].name) {
      mine = earlier + "我在写的一句。";
      type(app, "#chapter-content", mine);
      rpc(app, "update_chapter_content", {{"id", way.chapter}, {"content", theirs}});
    } else if (way.name == ways[1].name) {
      rpc(app, "update_chapter_content", {{"id", way.chapter}, {"content", theirs}});
      mine = earlier + "啊";
      type(app, "#chapter-content", mine);
    } else {
      // Nothing typed in the text: the title is saved with the client's text
      // and the editor takes that text.
      rpc(app, "update_chapter_content", {{"id", way.chapter}, {"content", theirs}});
      type(app, "#chapter-title", "潮汐 新标题");
      click(app, "#save-meta");
      ASSERT_TRUE(wait_js(app, "return document.querySelector('#chapter-content').value === " + Json(theirs).dump() +
                                   " && document.querySelector('#chapter-followed') !== null;"));
      EXPECT_EQ(call(app, "get_chapter", {{"id", way.chapter}})["title"], "潮汐 新标题");
      EXPECT_EQ(stored_text(app, way.chapter), theirs);
      EXPECT_EQ(app.eval("return document.querySelector('#outside-change') === null;"), true);
      continue;
    }
    // The autosave comes 2.5 s after typing; the notice right after it.
    ASSERT_TRUE(wait_js(app, notice, std::chrono::seconds(10))) << text_of(app, "#chapter-save-state");
    EXPECT_EQ(app.eval("return document.querySelector('.chapter-editor').dataset.saveState;"), "outside");
    EXPECT_EQ(text_of(app, "#chapter-content"), mine) << "the person's text stays on screen";
    // Nothing autosaves while the person has not chosen.
    pause(app, 3500);
    EXPECT_EQ(stored_text(app, way.chapter), theirs);
    EXPECT_TRUE(kept_somewhere(app, way.chapter, theirs));
    if (way.name == ways[0].name) {
      // 对比 shows both; 保留我的 saves the person's text and the client's
      // stays a version.
      screenshot(app, "chapters-outside-change-light");
      click(app, "#outside-compare");
      ASSERT_TRUE(wait_js(
          app, "return document.querySelector('#outside-compare-theirs')?.textContent === " + Json(theirs).dump() +
                   " && document.querySelector('#outside-compare-mine')?.offsetParent !== null;"));
      screenshot(app, "chapters-outside-compare-light");
      app.eval("document.querySelector('.el-dialog__headerbtn')?.click(); return true;");
      click(app, "#outside-keep-mine");
      ASSERT_TRUE(wait_js(app, "return document.querySelector('.chapter-editor').dataset.saveState === 'saved';"));
      EXPECT_EQ(stored_text(app, way.chapter), mine);
      EXPECT_TRUE(kept_somewhere(app, way.chapter, theirs));
    } else if (way.name == ways[1].name) {
      // 用他们的 shows the client's text.
      click(app, "#outside-use-theirs");
      ASSERT_TRUE(wait_js(app, "return document.querySelector('#chapter-content').value === " + Json(theirs).dump() +
                                   " && document.querySelector('.chapter-editor').dataset.saveState === 'saved';"));
      EXPECT_EQ(stored_text(app, way.chapter), theirs);
    }
  }

  // Noticed on coming back to the window too (dark, to look at).
  set_theme(app, "dark");
  open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content");
  open_chapter(app, ways[2].chapter, theirs);
  if (HasFatalFailure()) return;
  type(app, "#chapter-content", theirs + "我又写了一句。");
  rpc(app, "update_chapter_content", {{"id", ways[2].chapter}, {"content", theirs + "又改了一次。"}});
  app.eval("window.dispatchEvent(new Event('focus')); return true;");
  ASSERT_TRUE(wait_js(app, notice, std::chrono::seconds(10)));
  screenshot(app, "chapters-outside-change-dark");
}

// The other way round: the editor saved, then a client that had read the
// chapter earlier writes its copy back. Coming back to the window the editor,
// with nothing typed since, takes it and says so, as the window shows the
// chapters and works the client made meanwhile.
TEST_F(ChaptersGui, ComingBackToTheWindowShowsWhatAClientWroteMeanwhile) {
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const long long work = new_work(app, "归途");
  const long long chapter = new_chapter(app, work, "第一章", "客户端读到的正文。");
  open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('#chapter-content').value === '客户端读到的正文。';"));
  type(app, "#chapter-content", "编辑器保存的正文。");
  click(app, "#save-chapter");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('.chapter-editor').dataset.saveState === 'saved';"));
  ASSERT_EQ(stored_text(app, chapter), "编辑器保存的正文。");

  rpc(app, "update_chapter_content", {{"id", chapter}, {"content", "客户端读到的正文。"}});
  const Json made = rpc(app, "create_chapter", {{"projectId", work}, {"title", "客户端加的一章"}});
  EXPECT_TRUE(made.is_object() || made.is_number()) << made;
  // Nothing was typed since the save: the editor takes the client's text and
  // says so.
  app.eval("window.dispatchEvent(new Event('focus')); return true;");
  ASSERT_TRUE(wait_js(app,
                      "return document.querySelector('#chapter-content').value === '客户端读到的正文。' && "
                      "document.querySelector('#chapter-followed') !== null;",
                      std::chrono::seconds(10)))
      << text_of(app, "#chapter-save-state");
  EXPECT_EQ(app.eval("return document.querySelector('#outside-change') === null;"), true);
  EXPECT_TRUE(wait_js(app,
                      "return [...document.querySelectorAll('.chapter-row-title')].some((t) => t.textContent === "
                      "'客户端加的一章');",
                      std::chrono::seconds(10)))
      << "the chapter list did not show the client's chapter";
  // Both texts are kept: the client's in the chapter, the editor's as the
  // version the client's write stored.
  EXPECT_TRUE(kept_somewhere(app, chapter, "编辑器保存的正文。"));
  EXPECT_EQ(stored_text(app, chapter), "客户端读到的正文。");

  // The works list shows a work a client made, without leaving it.
  click(app, "#nav-works");
  ASSERT_TRUE(wait_js(app,
                      "return document.body.dataset.worksLoaded === 'true' && "
                      "document.querySelector('.works') !== null;"));
  rpc(app, "create_project", {{"title", "客户端建的作品"}});
  app.eval("window.dispatchEvent(new Event('focus')); return true;");
  EXPECT_TRUE(wait_js(app, "return document.querySelector('.works')?.textContent.includes('客户端建的作品');",
                      std::chrono::seconds(10)))
      << "the works list did not show the client's work";
}

// A clean editor follows a client's write by itself within a few seconds and
// says so; with typing here the notice comes, its 对比 marks what differs and
// steps from change to change, and the versions it keeps say what they are. A
// long comparison runs in a worker: the page goes on painting meanwhile.
TEST_F(ChaptersGui, ACleanEditorFollowsAClientAndComparingMarksTheChangesOffThePagesThread) {
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const std::string earlier = "铜铃在檐下响着。\n雨落在青石板上。";
  const long long chapter = open_new_chapter(app, "回声", earlier);
  if (HasFatalFailure()) return;

  const std::string theirs = "风铃在檐下响着。\n雨落在青石板上。";
  rpc(app, "update_chapter_content", {{"id", chapter}, {"content", theirs}});
  ASSERT_TRUE(wait_js(app,
                      "return document.querySelector('#chapter-content').value === " + Json(theirs).dump() +
                          " && document.querySelector('#chapter-followed')?.textContent === '已换成别处修改后的正文';",
                      std::chrono::seconds(6)))
      << "a clean editor did not follow the client's write";
  EXPECT_EQ(app.eval("return document.querySelector('#outside-change') === null;"), true);
  screenshot(app, "chapters-outside-follow-light");

  const std::string mine = theirs + "\n我写的一句。";
  type(app, "#chapter-content", mine);
  const std::string again = "风铃在屋檐下轻轻响着。\n雨落在青石板上，溅起水花。";
  rpc(app, "update_chapter_content", {{"id", chapter}, {"content", again}});
  ASSERT_TRUE(wait_js(app, "return document.querySelector('#outside-change') !== null;", std::chrono::seconds(10)));
  EXPECT_EQ(stored_text(app, chapter), again);
  const Json short_frames = frames_until(app, "#outside-compare",
                                         "return /^第 1 处，共 \\d+ 处不同$/.test(document.querySelector("
                                         "'#outside-compare-count')?.textContent ?? '');");
  ASSERT_TRUE(short_frames.is_object()) << text_of(app, "#outside-compare-count");
  EXPECT_EQ(text_of(app, "#outside-compare-theirs"), again);
  EXPECT_EQ(text_of(app, "#outside-compare-mine"), mine);
  EXPECT_EQ(app.eval("return document.querySelector('#outside-compare-theirs .changed.current')?.textContent;"), "屋");
  click(app, "#outside-compare-next");
  EXPECT_TRUE(
      wait_js(app, "return document.querySelector('#outside-compare-count').textContent.startsWith('第 2 处');"));
  screenshot(app, "chapters-outside-compare-marked-light");
  app.eval("document.querySelector('.el-dialog__headerbtn')?.click(); return true;");

  // The versions: the typing kept before the notice opened, the client's
  // text the notice kept, and the text its write replaced, each by what it is.
  click(app, "#toggle-versions");
  EXPECT_TRUE(wait_js(app,
                      "const labels = [...document.querySelectorAll('.versions strong')].map((e) => e.textContent);"
                      "return labels[0] === '当时编辑器里未保存的正文' && labels[1] === '别处改过的正文' && "
                      "labels[2] === '别处修改前的正文';"))
      << app.eval("return [...document.querySelectorAll('.versions strong')].map((e) => e.textContent);").dump();
  click(app, "#toggle-versions");
  // That version holds the typing itself, and the client's text stays stored.
  const Json versions = rpc(app, "list_chapter_versions", {{"chapterId", chapter}});
  ASSERT_TRUE(versions.is_array() && !versions.empty()) << versions.dump();
  EXPECT_EQ(rpc(app, "get_chapter_version", {{"versionId", versions[0]["id"]}})["content"], mine);
  EXPECT_EQ(stored_text(app, chapter), again);

  // A 200,000-character chapter with 5,040 small edits (two a line): the
  // comparison is worked out off the page's thread, which keeps painting.
  const Json long_texts = app.eval(
      "const lines = []; for (let i = 0; i < 2520; i++) lines.push(`第${i}段，铜铃在檐下轻轻地响着，雨落在青石板上，"
      "远处有人在唱一支很老很老的歌谣。巷子很深，灯火很暗，风从河面上吹过来，带着水汽和桂花的味道。夜已经很深了。`);"
      "const before = lines.join('\\n');"
      "const after = lines.map((l) => l.replace('铜铃', '风铃').replace('唱', '哼')).join('\\n');"
      "return [before.length, after.length];");
  ASSERT_TRUE(long_texts.is_array()) << long_texts;
  EXPECT_GE(long_texts[0].get<int>(), 200000);
  app.eval(
      "const lines = []; for (let i = 0; i < 2520; i++) lines.push(`第${i}段，铜铃在檐下轻轻地响着，雨落在青石板上，"
      "远处有人在唱一支很老很老的歌谣。巷子很深，灯火很暗，风从河面上吹过来，带着水汽和桂花的味道。夜已经很深了。`);"
      "window.__longTheirs = lines.map((l) => l.replace('铜铃', '风铃').replace('唱', '哼')).join('\\n');"
      "const editor = document.querySelector('#chapter-content'); editor.value = lines.join('\\n');"
      "editor.dispatchEvent(new Event('input', { bubbles: true })); return true;");
  rpc(app, "update_chapter_content",
      {{"id", chapter}, {"content", app.eval("return window.__longTheirs;").get<std::string>()}});
  app.eval("window.dispatchEvent(new Event('focus')); return true;");
  ASSERT_TRUE(wait_js(app,
                      "return document.querySelector('#outside-change') !== null && "
                      "document.querySelector('.chapter-editor').dataset.saveState === 'outside';",
                      std::chrono::seconds(10)));
  pause(app, 1000);
  // Frames are timed from the click until the count shows, beside the same
  // for the short comparison above.
  const Json long_frames = frames_until(
      app, "#outside-compare",
      "return /共 5040 处不同/.test(document.querySelector('#outside-compare-count')?.textContent ?? '');");
  ASSERT_TRUE(long_frames.is_object()) << text_of(app, "#outside-compare-count");
  std::printf("comparison frames: short %s, long %s, longest gap ratio %.2f\n", short_frames.dump().c_str(),
              long_frames.dump().c_str(), long_frames["worst"].get<double>() / short_frames["worst"].get<double>());
  // The page went on painting while the worker compared (before, the
  // character diff alone held it for 1.6 s; now the comparison takes a few
  // frames); the gaps are figures to read, not a limit of the test.
  EXPECT_GT(long_frames["frames"].get<int>(), 2) << long_frames;
  screenshot(app, "chapters-outside-compare-long-light");
}

// Pairs 对比 must mark finely, or say it cannot, with the page answering
// all along: 5,000 short lines each edited, and a line of ten million
// characters. Each pair is typed into the editor and written elsewhere from
// the page itself (the texts never cross the test's channel). The marks are
// drawn only where the person looks: the panes hold a screenful of them.
TEST_F(ChaptersGui, ComparingThousandsOfShortLinesOrOneHugeLineKeepsThePageAnswering) {
  struct Case {
    const char* name;
    // Sets window.__pair = { mine, theirs }.
    const char* make;
    const char* done;
    bool marked;
  };
  const Case cases[] = {
      {"5,000 short lines each edited",
       "const mine = [], theirs = []; for (let i = 0; i < 5000; i++) { mine.push(`${i % 10}雨落下。`); "
       "theirs.push(`${i % 10}雪落下。`); } window.__pair = { mine: mine.join('\\n'), theirs: theirs.join('\\n') };",
       "return /^第 1 处，共 5000 处不同$/.test(document.querySelector('#outside-compare-count')?.textContent ?? '');",
       true},
      {"a line of ten million characters",
       "const line = '铜铃在檐下响着，雨落在青石板上。'.repeat(625000); window.__pair = { mine: line, theirs: "
       "line.slice(0, 5000000) + '风' + line.slice(5000001) };",
       "return document.querySelector('#outside-compare-count')?.textContent === "
       "'两份正文太长，无法逐处标出不同，下面是两份全文';",
       false},
  };
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const long long work = new_work(app, "长短");
  std::vector<long long> chapters;
  for (const Case& c : cases) chapters.push_back(new_chapter(app, work, c.name, "起初的一句。"));
  open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content");
  for (std::size_t at = 0; at < std::size(cases); ++at) {
    const Case& c = cases[at];
    const long long chapter = chapters[at];
    SCOPED_TRACE(c.name);
    open_chapter(app, chapter, "起初的一句。");
    if (HasFatalFailure()) return;
    ASSERT_EQ(app.eval(std::string(c.make) +
                       "const editor = document.querySelector('#chapter-content'); editor.value = window.__pair.mine;"
                       "editor.dispatchEvent(new Event('input', { bubbles: true }));"
                       "const wrote = await window.__QUARNELLE_IPC__.invoke('save_chapter_content', { id: " +
                       std::to_string(chapter) +
                       ", content: window.__pair.theirs }); return typeof wrote === 'number' && "
                       "window.__pair.mine.length >= 20000;"),
              true);
    app.eval("window.dispatchEvent(new Event('focus')); return true;");
    ASSERT_TRUE(wait_js(app, "return document.querySelector('#outside-change') !== null;", std::chrono::seconds(30)));

    // The page answers while the comparison runs: a round trip through its
    // timers, timed from the click.
    const Json frames = frames_until(app, "#outside-compare", c.done);
    ASSERT_TRUE(frames.is_object()) << text_of(app, "#outside-compare-count");
    std::printf("%s: frames %s\n", c.name, frames.dump().c_str());
    EXPECT_GT(frames["frames"].get<int>(), 1) << frames;
    // Both texts are shown whole (as rows), the marks only on screen.
    EXPECT_EQ(app.eval("return document.querySelector('#outside-compare-theirs').scrollHeight > 2000 && "
                       "document.querySelector('#outside-compare-mine').scrollHeight > 2000;"),
              true);
    const Json drawn = app.eval("return document.querySelectorAll('#outside-compare-mine mark').length;");
    if (c.marked) {
      EXPECT_GT(drawn.get<int>(), 0);
      EXPECT_LT(drawn.get<int>(), 500) << "marks far from the screen were drawn";
      EXPECT_EQ(app.eval("return document.querySelector('#outside-compare-mine .changed.current')?.textContent;"),
                "雨");
      click(app, "#outside-compare-next");
      EXPECT_TRUE(wait_js(app,
                          "return document.querySelector('#outside-compare-count').textContent === "
                          "'第 2 处，共 5000 处不同';"));
    } else {
      EXPECT_EQ(drawn, 0);
      EXPECT_EQ(app.eval("return document.querySelector('#outside-compare-next') === null;"), true);
    }
    const Json answered = app.eval(
        "const t0 = performance.now(); await new Promise((r) => setTimeout(r, 0)); return performance.now() - t0;");
    std::printf("%s: a timer answered after %.0f ms\n", c.name, answered.get<double>());
    app.eval("document.querySelector('.el-dialog__headerbtn')?.click(); return true;");
    click(app, "#outside-use-theirs");
    ASSERT_TRUE(wait_js(app, "return document.querySelector('#outside-change') === null;", std::chrono::seconds(30)));
  }
}

// For a minute an AI client writes the open chapter at random moments while a
// person types in bursts; whenever the notice comes the person keeps their
// text. Afterwards every client text and every typed piece is the chapter's
// text or one of its versions.
TEST_F(ChaptersGui, AMinuteOfAClientWritingBesideThePersonLosesNoText) {
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const long long chapter = open_new_chapter(app, "并行", "起。");
  if (HasFatalFailure()) return;

  std::atomic<bool> stop{false};
  std::mutex written_lock;
  std::vector<std::string> client_texts;
  std::thread client([&] {
    std::mt19937 random(5);
    for (int i = 0; !stop.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 1800));
      const std::string content = "客户端第 " + std::to_string(i) + " 稿。";
      rpc(app, "update_chapter_content", {{"id", chapter}, {"content", content}});
      const std::lock_guard hold(written_lock);
      client_texts.push_back(content);
    }
  });
  std::mt19937 random(9);
  std::vector<std::string> typed;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int kept_mine = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (app.eval("return document.querySelector('#outside-change') !== null;") == true) {
      click(app, "#outside-keep-mine");
      ++kept_mine;
      pause(app, 300);
      continue;
    }
    const int burst = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < burst; ++k) {
      const std::string piece = "字" + std::to_string(typed.size()) + "，";
      app.eval("const el = document.querySelector('#chapter-content'); el.value = el.value + " + Json(piece).dump() +
               "; el.dispatchEvent(new Event('input', { bubbles: true })); return true;");
      typed.push_back(piece);
      pause(app, 150);
    }
    // Sometimes the person pauses long enough for the autosave.
    pause(app, random() % 3 == 0 ? 3000 : 400);
  }
  stop.store(true);
  client.join();
  // The person settles the last notice and lets the autosave run.
  ASSERT_TRUE(wait_until(
      [&] {
        if (app.eval("return document.querySelector('#outside-change') !== null;") == true) {
          click(app, "#outside-keep-mine");
        }
        return app.eval("return document.querySelector('.chapter-editor').dataset.saveState === 'saved';") == true;
      },
      std::chrono::seconds(20)));

  const Json kept = app.eval(
      "const id = " + std::to_string(chapter) +
      "; const ipc = window.__QUARNELLE_IPC__; const texts = [(await ipc.invoke('get_chapter', { id })).content];"
      "for (const v of await ipc.invoke('list_chapter_versions', { chapterId: id })) "
      "texts.push((await ipc.invoke('get_chapter_version', { versionId: v.id })).content); return texts;");
  ASSERT_TRUE(kept.is_array()) << kept;
  const auto in_kept = [&](const std::string& text, bool whole) {
    return std::any_of(kept.begin(), kept.end(), [&](const Json& k) {
      const std::string held = k.get<std::string>();
      return whole ? held == text : held.find(text) != std::string::npos;
    });
  };
  int lost_client = 0;
  for (const auto& text : client_texts) lost_client += in_kept(text, true) ? 0 : 1;
  int lost_typed = 0;
  for (const auto& piece : typed) lost_typed += in_kept(piece, false) ? 0 : 1;
  std::printf("race: %zu client texts, %zu typed pieces, %d notices kept mine, %zu texts kept\n", client_texts.size(),
              typed.size(), kept_mine, kept.size());
  EXPECT_EQ(lost_client, 0) << "of " << client_texts.size() << " client texts";
  EXPECT_EQ(lost_typed, 0) << "of " << typed.size() << " typed pieces";
  EXPECT_GT(client_texts.size(), 20u);
}

// Leaving with typed text asks; while the question waits nothing is saved, and
// 不保存 leaves the text that was stored before the typing, by a tab and by
// the window's close button alike. Text that is saved is not asked about.
TEST_F(ChaptersGui, NotSavingWhenLeavingKeepsTheEarlierTextAndSavedTextIsNotAskedAbout) {
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const long long work = new_work(app, "渡口");
  const std::string earlier = "船到渡口。";
  const long long chapter = new_chapter(app, work, "第一章", earlier);
  const std::string page = "#/works/" + std::to_string(work) + "/chapters";
  open_place(app, page, "#chapter-content");
  ASSERT_TRUE(
      wait_js(app, "return document.querySelector('#chapter-content').value === " + Json(earlier).dump() + ";"));

  // By another tab.
  type(app, "#chapter-content", earlier + "不要的一句。");
  click(app, ".work-tab[data-tab='overview']");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('.qn-unsaved') !== null;", std::chrono::seconds(5)))
      << "leaving with typed text did not ask";
  EXPECT_NE(text_of(app, ".qn-unsaved").find("本章有未保存的修改。离开前要保存吗？"), std::string::npos);
  pause(app, 4000);
  EXPECT_EQ(stored_text(app, chapter), earlier) << "the autosave wrote while the question waited";
  answer_box(app, ".qn-unsaved", "不保存");
  ASSERT_TRUE(wait_js(app, "return location.hash.endsWith('/overview');"));
  pause(app, 3000);
  EXPECT_EQ(stored_text(app, chapter), earlier);

  // By the window's close button; the close choice comes after the answer.
  open_place(app, page, "#chapter-content");
  ASSERT_TRUE(
      wait_js(app, "return document.querySelector('#chapter-content').value === " + Json(earlier).dump() + ";"));
  type(app, "#chapter-content", earlier + "也不要的一句。");
  click(app, "#win-close");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('.qn-unsaved') !== null;", std::chrono::seconds(5)))
      << "closing with typed text did not ask";
  pause(app, 4000);
  EXPECT_EQ(stored_text(app, chapter), earlier) << "the autosave wrote while the question waited";
  answer_box(app, ".qn-unsaved", "不保存");
  ASSERT_TRUE(wait_js(app, "return document.getElementById('close-dialog').hidden === false;"));
  click(app, "#close-cancel");
  EXPECT_EQ(text_of(app, "#chapter-content"), earlier);
  pause(app, 3000);
  EXPECT_EQ(stored_text(app, chapter), earlier);

  // Saved text leaves without a question, by a tab and by the close button.
  type(app, "#chapter-content", earlier + "要的一句。");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('.chapter-editor').dataset.saveState === 'saved';"));
  click(app, "#win-close");
  ASSERT_TRUE(wait_js(app, "return document.getElementById('close-dialog').hidden === false;"));
  EXPECT_EQ(app.eval("return document.querySelector('.qn-unsaved') !== null;"), false);
  click(app, "#close-cancel");
  click(app, ".work-tab[data-tab='overview']");
  ASSERT_TRUE(wait_js(app, "return location.hash.endsWith('/overview');"));
  EXPECT_EQ(app.eval("return document.querySelector('.qn-unsaved') !== null;"), false);
  EXPECT_EQ(stored_text(app, chapter), earlier + "要的一句。");
}

// Text typed a second before the tray's 退出 is asked about as closing the
// window asks: closing the question keeps the program running with the
// text on screen; 保存 then stores it and ends the program, and after a
// restart the chapter holds it.
TEST_F(ChaptersGui, TheTraysQuitAsksAboutTextTypedJustBeforeAndKeepsIt) {
  const std::string earlier = "雪落在屋檐上。";
  const std::string typed = earlier + "退出前一秒写下的一句。";
  long long chapter = 0;
  {
    AppProcess app(temp_.path());
    start(app);
    if (HasFatalFailure()) return;
    chapter = open_new_chapter(app, "雪夜", earlier);
    type(app, "#chapter-content", typed);
    pause(app, 1000);
    for (const std::string answer : {"stay", "保存"}) {
      SCOPED_TRACE(answer);
      app.control({{"op", "tray"}, {"activate", "quit"}});
      ASSERT_TRUE(wait_js(app, "return document.querySelector('.qn-unsaved') !== null;", std::chrono::seconds(10)))
          << "the tray's quit did not ask\n"
          << app.log();
      EXPECT_NE(text_of(app, ".qn-unsaved").find("本章有未保存的修改。离开前要保存吗？"), std::string::npos);
      EXPECT_EQ(stored_text(app, chapter), earlier) << "the text was saved before the person answered";
      if (answer == "stay") {
        click(app, ".qn-unsaved .el-message-box__headerbtn");
        ASSERT_TRUE(wait_js(app, "return document.querySelector('.qn-unsaved') === null;"));
        // Shorter than the autosave's delay, so that the text is still unsaved
        // at the second 退出.
        pause(app, 500);
        EXPECT_TRUE(app.running()) << "the program ended though the person chose to stay";
        EXPECT_EQ(text_of(app, "#chapter-content"), typed);
      } else {
        answer_box(app, ".qn-unsaved", answer);
      }
    }
    const auto exit = app.wait_exit(30s);
    ASSERT_TRUE(exit.has_value()) << "the program was still running after 保存\n" << app.log();
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
  }
  AppProcess restarted(temp_.path());
  start(restarted);
  if (HasFatalFailure()) return;
  EXPECT_EQ(stored_text(restarted, chapter), typed);
}

// The chapter text's editor in the real window: its styles apply under the
// page's Content-Security-Policy with no violation reported; a long chapter
// wraps its lines in the editor's font; what an input method composes is not
// saved before the composition ends; Ctrl+Z undoes typing. Screenshots of a
// long chapter in light and dark.
TEST_F(ChaptersGui, TheChapterTextEditorKeepsItsLookComposesAndUndoesUnderThePolicy) {
  AppProcess app(temp_.path());
  start(app);
  if (HasFatalFailure()) return;
  const long long work = new_work(app, "长河");
  std::string paragraph;
  for (int i = 0; i < 12; ++i) paragraph += "河水在夜里慢慢地流，灯光一盏一盏映在水面上。";
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += (i ? "\n" : "") + paragraph;
  const long long chapter = new_chapter(app, work, "第一章 长河", long_text);
  app.eval(
      "window.__violations = []; document.addEventListener('securitypolicyviolation', (e) => "
      "window.__violations.push(e.violatedDirective + ' ' + e.blockedURI)); return true;");
  open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content .cm-content");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('#chapter-content').value.length === " +
                               std::to_string(app.eval("return " + Json(long_text).dump() + ".length;").get<int>()) +
                               ";"));

  const Json look = app.eval(R"JS(
    const editor = document.querySelector('#chapter-content .cm-editor');
    const line = document.querySelector('#chapter-content .cm-line');
    const host = getComputedStyle(document.querySelector('#chapter-content'));
    return {
      violations: window.__violations,
      styleElements: document.querySelectorAll('style').length,
      editorDisplay: getComputedStyle(editor).display,
      wraps: getComputedStyle(document.querySelector('#chapter-content .cm-content')).whiteSpace,
      wrapped: line.getBoundingClientRect().height > 2 * parseFloat(getComputedStyle(line).lineHeight),
      sameFont: getComputedStyle(line).fontFamily === host.fontFamily && getComputedStyle(line).fontSize === '15px',
      drawnLines: document.querySelectorAll('#chapter-content .cm-line').length,
    };)JS");
  EXPECT_EQ(look["violations"], Json::array()) << look;
  EXPECT_EQ(look["styleElements"], 0) << look;
  EXPECT_EQ(look["editorDisplay"], "flex") << look;
  EXPECT_EQ(look["wraps"], "break-spaces") << look;
  EXPECT_EQ(look["wrapped"], true) << look;
  EXPECT_EQ(look["sameFont"], true) << look;
  EXPECT_LT(look["drawnLines"].get<int>(), 200) << "the editor drew lines far off screen: " << look;
  for (const char* theme : {"light", "dark"}) {
    set_theme(app, theme);
    open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content .cm-content");
    screenshot(app, std::string("chapters-long-text-") + theme);
  }
  set_theme(app, "light");
  open_place(app, "#/works/" + std::to_string(work) + "/chapters", "#chapter-content .cm-content");
  app.eval("document.querySelector('#chapter-content').focus(); return true;");

  // A composition as an input method makes it: the browser writes the pinyin
  // into the text between compositionstart and compositionend, then the
  // chosen characters in its place. The pinyin is not saved; the characters
  // are, once it ends.
  const std::string first_text =
      "const el = document.querySelector('#chapter-content'); const content = el.querySelector('.cm-content');"
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "const node = document.createTreeWalker(content, NodeFilter.SHOW_TEXT).nextNode();";
  ASSERT_EQ(app.eval(first_text +
                     "content.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));"
                     "node.insertData(0, 'he');"
                     "content.dispatchEvent(new CompositionEvent('compositionupdate', { bubbles: true, data: 'he' }));"
                     "await new Promise((r) => setTimeout(r, 100));"
                     "return el.value.startsWith('he河水');"),
            true);
  pause(app, 3500);
  EXPECT_TRUE(stored_text(app, chapter) == long_text) << "the composition was saved before it ended";
  EXPECT_EQ(app.eval("return document.querySelector('.chapter-editor').dataset.saveState;"), "saved");
  ASSERT_EQ(app.eval(first_text +
                     "node.replaceData(0, 2, '河');"
                     "content.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '河' }));"
                     "return true;"),
            true);
  ASSERT_TRUE(wait_js(app,
                      "return document.querySelector('.chapter-editor').dataset.saveState === 'saved' && "
                      "document.querySelector('#chapter-content').value.startsWith('河河水');",
                      std::chrono::seconds(10)))
      << text_of(app, "#chapter-save-state");
  EXPECT_TRUE(stored_text(app, chapter) == "河" + long_text) << stored_text(app, chapter).substr(0, 60);

  // Ctrl+Z takes the typing back.
  app.eval(
      "const el = document.querySelector('#chapter-content'); el.focus(); el.setSelectionRange(0, 0);"
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "document.execCommand('insertText', false, '夜'); return true;");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('#chapter-content').value.startsWith('夜河河水');"));
  app.eval(
      "document.querySelector('#chapter-content .cm-content').dispatchEvent(new KeyboardEvent('keydown', "
      "{ key: 'z', code: 'KeyZ', keyCode: 90, ctrlKey: true, bubbles: true, cancelable: true })); return true;");
  EXPECT_TRUE(wait_js(app, "return document.querySelector('#chapter-content').value.startsWith('河河水');"))
      << text_of(app, "#chapter-content").substr(0, 30);
}

}  // namespace
}  // namespace quarnelle::gui_test
