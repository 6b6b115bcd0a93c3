import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RecordTypes } from "@/api/generated/catalogue";
import { textDigest } from "@/pages/work/chapters/textDigest";
import { installFakeBridge } from "@/test/fakeBridge";
import RewritePanel from "./RewritePanel.vue";

// The digest answers in a microtask, so a click's flushPromises waits for the
// fill's save.
vi.mock("@/pages/work/chapters/textDigest", () => import("@/test/quickDigest"));

const checked = "第一句。这是最佳选择。第三句。";
const sentence = { text: "这是最佳选择。", start: 4, end: 11, utf16_start: 4, utf16_end: 11 };
const finding = {
  term: "最佳",
  matched: "最佳",
  before: "这是",
  after: "选择",
  target_kind: "chapter",
  target_id: 7,
  field: "",
  utf16_start: 6,
  utf16_end: 8,
} as RecordTypes["Finding"];

// One stored chapter; a client may write it just before a save lands, after
// the panel has read it.
function fakeStore() {
  const bridge = installFakeBridge();
  const db = { content: checked, clientTexts: [] as string[] };
  const chapter = () => ({ id: 7, project_id: 1, title: "第1章", content: db.content }) as RecordTypes["Chapter"];
  bridge.answer("ai_suggest_compliance_rewrite", () => ({
    disclaimer: "",
    notice: "",
    term: "最佳",
    sentence,
    suggestions: ["这是上乘之选。"],
    dropped: [],
    note: "",
  }));
  bridge.answer("get_chapter", chapter);
  bridge.answer("save_chapter_content", async ({ content, baseDigest }) => {
    const client = db.clientTexts.shift();
    if (client !== undefined) db.content = client;
    if (baseDigest != null && baseDigest !== (await textDigest(db.content))) return { stored: chapter() };
    db.content = content;
    return content.length;
  });
  return { bridge, db };
}

async function mountPanel() {
  const wrapper = mount(RewritePanel, {
    props: { projectId: 1, finding },
    global: { plugins: [ElementPlus], stubs: { "router-link": true } },
    attachTo: document.body,
  });
  await flushPromises();
  return wrapper;
}

async function fill() {
  const button = [...document.querySelectorAll<HTMLElement>("#rewrite-panel .suggestions button")].find((b) => b.textContent?.includes("填入"));
  button!.click();
  await flushPromises();
}

// The panel's own failure line (a toast says 已填入章节 on success).
const shownError = () => document.querySelector(".el-dialog .command-error")?.textContent ?? "";

describe("填入 of a rewrite", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("puts the suggestion in place of the sentence it was made for", async () => {
    const store = fakeStore();
    const wrapper = await mountPanel();
    await fill();
    expect(store.db.content).toBe("第一句。这是上乘之选。第三句。");
    expect(wrapper.emitted("changed")).toHaveLength(1);
    expect(shownError()).toBe("");
    wrapper.unmount();
  });

  it("keeps a client's text written between the read and the save, says so, and fills again on it", async () => {
    const store = fakeStore();
    const wrapper = await mountPanel();
    store.db.clientTexts.push(`${checked}客户端加的一句。`);
    await fill();
    expect(store.db.content).toBe(`${checked}客户端加的一句。`);
    expect(wrapper.emitted("changed")).toBeUndefined();
    expect(shownError()).toContain("本章的正文刚在别处改过，这条建议没有填入；原句还在原处，可以再点「填入」填进改过的正文");

    await fill();
    expect(store.db.content).toBe("第一句。这是上乘之选。第三句。客户端加的一句。");
    expect(wrapper.emitted("changed")).toHaveLength(1);
    expect(shownError()).toBe("");
    wrapper.unmount();
  });

  it("keeps a client's text that moved the sentence, and asks for a new check", async () => {
    const store = fakeStore();
    const wrapper = await mountPanel();
    store.db.clientTexts.push(`开头加了字。${checked}`);
    await fill();
    expect(store.db.content).toBe(`开头加了字。${checked}`);
    expect(wrapper.emitted("changed")).toBeUndefined();
    expect(shownError()).toContain("命中词已不在原处（文字可能已修改），请重新体检后再试");
    wrapper.unmount();
  });
});
