import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus, { ElMessageBox } from "element-plus";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RecordTypes } from "@/api/generated/catalogue";
import { installFakeBridge } from "@/test/fakeBridge";
import ChapterEditor from "./ChapterEditor.vue";
import OutsideChange from "./OutsideChange.vue";
import WritingAid from "./WritingAid.vue";
import { wordCount } from "./chapterText";
import { checkStored, mustKeepStored, serialQueue } from "./outsideEdits";
import { leaveOnce, mayLeave, type LeaveChoice } from "./unsaved";
import { textDigest } from "./textDigest";
import { versionLabel } from "./chapterText";
import { characterChanges, sides } from "./textChanges";

// The digest answers in a microtask here, so that fake timers need not wait
// for the platform's hashing; what it computes is checked on its own below.
vi.mock("./textDigest", () => import("@/test/quickDigest"));

describe("the digest a save carries", () => {
  it("is the SHA-256 of the text's UTF-8 bytes, as the core works it out", async () => {
    const { textDigest: real } = await vi.importActual<typeof import("./textDigest")>("./textDigest");
    expect(await real("")).toBe("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    expect(await real("雨夜")).toBe(await textDigest("雨夜"));
  });
});

describe("what 对比 marks", () => {
  it("marks the changed characters within changed lines, and counts a removal beside an addition as one change", () => {
    const diff = characterChanges("铜铃响了。\n第二段不变。\n风停了。", "风铃响了。\n第二段不变。\n风停了，雨来了。");
    expect(diff.filter((p) => p.kind !== "same").map((p) => `${p.kind}:${p.text}`)).toEqual([
      "removed:铜",
      "added:风",
      "added:，雨来了",
    ]);
    const compared = sides(diff);
    expect(compared.changes).toBe(2);
    expect(compared.before.map((p) => p.text).join("")).toBe("铜铃响了。\n第二段不变。\n风停了。");
    expect(compared.after.map((p) => p.text).join("")).toBe("风铃响了。\n第二段不变。\n风停了，雨来了。");
    expect(compared.after.filter((p) => p.change !== null).map((p) => p.change)).toEqual([0, 1]);
    expect(compared.before.filter((p) => p.change !== null).map((p) => p.change)).toEqual([0]);
  });

  it("marks thousands of small edits of a long chapter one by one", () => {
    // Every line edited twice: each line is compared with its own.
    const paragraphs = Array.from({ length: 1000 }, (_, i) => `第${i}段，雨落在青石板上，铜铃在檐下轻轻地响着，远处有人在唱歌。`);
    const edited = paragraphs.map((p) => p.replace("铜铃", "风铃").replace("唱歌", "说话"));
    const compared = sides(characterChanges(paragraphs.join("\n"), edited.join("\n")));
    expect(compared.changes).toBe(2000);
    expect(compared.after.filter((p) => p.change !== null).map((p) => p.text).slice(0, 2)).toEqual(["风", "说话"]);
  });
});

describe("对比 in the notice", () => {
  afterEach(() => (document.body.innerHTML = ""));

  it("shows both texts with their changes marked and steps from change to change", async () => {
    const wrapper = mount(OutsideChange, {
      props: { theirs: "铜铃响了。\n雨停了。", mine: "风铃响了。\n雨停了，天晴了。", typedHere: true, kept: true, busy: false, error: null },
      global: { plugins: [ElementPlus] },
      attachTo: document.body,
    });
    await clickById("outside-compare");
    await vi.waitFor(() => expect(document.querySelector("#outside-compare-count")?.textContent).toBe("第 1 处，共 2 处不同"));
    expect(document.querySelector("#outside-compare-theirs")?.textContent).toBe("铜铃响了。\n雨停了。");
    expect(document.querySelector("#outside-compare-mine")?.textContent).toBe("风铃响了。\n雨停了，天晴了。");
    const marked = (side: string) => [...document.querySelectorAll(`#outside-compare-${side} mark`)].map((m) => m.textContent);
    expect(marked("theirs")).toEqual(["铜"]);
    expect(marked("mine")).toEqual(["风", "，天晴了"]);
    expect(document.querySelector("#outside-compare-mine .current")?.textContent).toBe("风");
    await clickById("outside-compare-next");
    expect(document.querySelector("#outside-compare-count")?.textContent).toBe("第 2 处，共 2 处不同");
    expect(document.querySelector("#outside-compare-mine .current")?.textContent).toBe("，天晴了");
    await clickById("outside-compare-next");
    expect(document.querySelector("#outside-compare-count")?.textContent).toBe("第 1 处，共 2 处不同");
    wrapper.unmount();
  });
});

describe("the labels of versions", () => {
  it("names the text a client replaced and the client's text the editor kept for what they are", () => {
    const versions = [{ source: "outside_edit" }, { source: "ai_revise" }, { source: "ai_revise" }, { source: "manual" }];
    expect(versions.map((_, i) => versionLabel(versions, i))).toEqual(["别处改过的正文", "别处修改前的正文", "AI 修订前", "手动快照"]);
  });
});

describe("what the editor does with the stored text it finds", () => {
  const cases: { name: string; stored: string; known: string; editor: string; action: string }[] = [
    { name: "unchanged, nothing typed", stored: "旧", known: "旧", editor: "旧", action: "go" },
    { name: "unchanged, typed here", stored: "旧", known: "旧", editor: "旧加", action: "go" },
    { name: "changed elsewhere to the editor's text", stored: "新", known: "旧", editor: "新", action: "adopt" },
    { name: "changed elsewhere, nothing typed here", stored: "客户端的", known: "旧", editor: "旧", action: "follow" },
    { name: "changed elsewhere, typed here", stored: "客户端的", known: "旧", editor: "旧加", action: "ask" },
    { name: "emptied elsewhere, typed here", stored: "", known: "旧", editor: "旧加", action: "ask" },
  ];
  it.each(cases)("$name → $action", ({ stored, known, editor, action }) => {
    expect(checkStored(stored, known, editor).action).toBe(action);
  });

  it("keeps the stored text before the editor's goes over it, once, and never the editor's own text", () => {
    expect(mustKeepStored("客户端的", "旧", null, "我的")).toBe(true);
    expect(mustKeepStored("客户端的", "旧", "客户端的", "我的")).toBe(false);
    expect(mustKeepStored("客户端又改的", "旧", "客户端的", "我的")).toBe(true);
    expect(mustKeepStored("旧", "旧", null, "我的")).toBe(false);
    expect(mustKeepStored("我的", "旧", null, "我的")).toBe(false);
  });
});

describe("one job at a time", () => {
  it("runs jobs in order without overlap, goes on after a failure, and is idle only after jobs queued while waiting", async () => {
    const queue = serialQueue();
    const seen: string[] = [];
    let running = 0;
    const job = (name: string, fail = false) => async () => {
      running++;
      expect(running).toBe(1);
      await new Promise((resolve) => setTimeout(resolve, 5));
      seen.push(name);
      running--;
      if (fail) throw new Error(name);
      return name;
    };
    const first = queue.run(job("a"));
    const failing = queue.run(job("b", true));
    const idle = queue.idle().then(() => seen.push("idle"));
    const third = queue.run(job("c"));
    expect(await first).toBe("a");
    await expect(failing).rejects.toThrow("b");
    expect(await third).toBe("c");
    await idle;
    expect(seen).toEqual(["a", "b", "c", "idle"]);
  });
});

describe("leaving with unsaved text", () => {
  const cases: { choice: LeaveChoice; saves: boolean; leaves: boolean; steps: string[] }[] = [
    { choice: "stay", saves: true, leaves: false, steps: ["settle", "hold", "ask", "release"] },
    { choice: "discard", saves: true, leaves: true, steps: ["settle", "hold", "ask", "discard", "release"] },
    { choice: "save", saves: true, leaves: true, steps: ["settle", "hold", "ask", "save", "release"] },
    { choice: "save", saves: false, leaves: false, steps: ["settle", "hold", "ask", "save", "release"] },
  ];
  it.each(cases)("holds the autosave from the question until $choice (save ok=$saves) is acted on", async ({ choice, saves, leaves, steps }) => {
    const seen: string[] = [];
    const guard = {
      dirty: () => true,
      save: async () => (seen.push("save"), saves),
      ask: async () => (seen.push("ask"), choice),
      settle: async () => void seen.push("settle"),
      hold: () => (seen.push("hold"), () => void seen.push("release")),
      discard: () => void seen.push("discard"),
    };
    expect(await mayLeave(guard)).toBe(leaves);
    expect(seen).toEqual(steps);
  });

  it("does not ask about text that a save under way stores", async () => {
    let dirty = true;
    const ask = vi.fn(async (): Promise<LeaveChoice> => "stay");
    const settle = () => new Promise<void>((resolve) => setTimeout(() => ((dirty = false), resolve()), 5));
    expect(await mayLeave({ dirty: () => dirty, save: async () => true, settle, ask })).toBe(true);
    expect(ask).not.toHaveBeenCalled();
  });

  it("asks once when a second way out is taken while the question is open", async () => {
    let answer: (choice: LeaveChoice) => void = () => {};
    const ask = vi.fn(() => new Promise<LeaveChoice>((resolve) => (answer = resolve)));
    const leave = leaveOnce({ dirty: () => true, save: async () => true, ask });
    const first = leave();
    const second = leave();
    await flushPromises();
    answer("discard");
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(ask).toHaveBeenCalledTimes(1);
  });
});

// The editor itself against a fake store: what it writes, and when. It is
// mounted outside a route, so the route guards stay out of the way (the
// editor's own way out, leaveOk, is what the page and the close button use).
vi.mock("vue-router", async (original) => ({
  ...(await original<typeof import("vue-router")>()),
  onBeforeRouteLeave: () => {},
  onBeforeRouteUpdate: () => {},
}));

type Chapter = RecordTypes["Chapter"];
const project = { id: 1, title: "书", content_type: "novel" } as RecordTypes["Project"];

function fakeStore(content: string) {
  const bridge = installFakeBridge();
  const db = { content, title: "第一章", outline: "", versions: [] as string[] };
  const chapter = (): Chapter => ({
    id: 7,
    project_id: 1,
    volume: "",
    title: db.title,
    content: db.content,
    word_count: wordCount(db.content),
    order_index: 0,
    outline: db.outline,
    summary: "",
    created_at: "",
    updated_at: "",
  });
  bridge.answer("get_chapter", chapter);
  // The command worker can be held before a write's own step, where the core
  // compares the base with what is stored.
  let held: Promise<void> | null = null;
  const hold = () => {
    let release = () => {};
    held = new Promise<void>((resolve) => (release = resolve));
    return () => ((held = null), release());
  };
  const onBase = async (base: string | null | undefined) => {
    if (held) await held;
    return base === undefined || base === null || base === (await textDigest(db.content));
  };
  bridge.answer("save_chapter_content", async ({ content: text, baseDigest }) => {
    if (!(await onBase(baseDigest))) return { stored: chapter() };
    db.content = text;
    return wordCount(text);
  });
  bridge.answer("snapshot_chapter", () => (db.versions.push(db.content), db.versions.length));
  bridge.answer("list_chapter_versions", () => []);
  bridge.answer("update_chapter", async ({ input, baseDigest }) => {
    if (!(await onBase(baseDigest))) return { stored: chapter() };
    db.content = input.content ?? "";
    db.title = input.title;
    db.outline = input.outline ?? "";
    return null;
  });
  const writes = () => bridge.calls.filter((c) => ["save_chapter_content", "update_chapter", "snapshot_chapter"].includes(c.cmd)).map((c) => c.cmd);
  return { bridge, db, writes, hold };
}

async function mountEditor() {
  const wrapper = mount(ChapterEditor, {
    props: { project, chapterId: 7, bindsProduct: false },
    global: { plugins: [ElementPlus], stubs: { "router-link": true } },
    attachTo: document.body,
  });
  await flushPromises();
  // The text's editor comes in a chunk of its own.
  await vi.waitFor(() => expect(document.querySelector("#chapter-content")).not.toBeNull());
  return wrapper;
}

// Fields take the value as a person's input; the chapter text's editor answers
// `value` as the textarea it replaced did.
async function typeInto(wrapper: Awaited<ReturnType<typeof mountEditor>>, selector: string, value: string) {
  const field = wrapper.get(selector);
  if (field.element instanceof HTMLInputElement || field.element instanceof HTMLTextAreaElement) await field.setValue(value);
  else {
    (field.element as HTMLElement & { value: string }).value = value;
    await flushPromises();
  }
}

const clickById = async (id: string) => {
  document.querySelector<HTMLElement>(`#${id}`)!.click();
  await flushPromises();
};

// Each test on fake timers, and nothing of it left behind.
function onFakeTimers() {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.body.innerHTML = "";
  });
}

describe("the chapter editor", () => {
  onFakeTimers();

  it("writes nothing while the leave question waits, and 不保存 leaves the stored text as it was", async () => {
    const store = fakeStore("早先的正文。");
    let answer: (action: string) => void = () => {};
    const confirm = vi.spyOn(ElMessageBox, "confirm").mockImplementation(() => new Promise((_, reject) => (answer = reject)) as never);
    const wrapper = await mountEditor();
    await typeInto(wrapper, "#chapter-content", "早先的正文。刚打的字");
    const leaving = (wrapper.vm as unknown as { leaveOk: () => Promise<boolean> }).leaveOk();
    await vi.advanceTimersByTimeAsync(4000);
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(store.writes()).toEqual([]);
    answer("cancel");
    expect(await leaving).toBe(true);
    await vi.advanceTimersByTimeAsync(4000);
    expect(store.writes()).toEqual([]);
    expect(store.db.content).toBe("早先的正文。");
    wrapper.unmount();
  });

  it("neither saves nor counts an input method's composition until it ends", async () => {
    const store = fakeStore("早先的正文。");
    const wrapper = await mountEditor();
    const content = document.querySelector("#chapter-content .cm-content")!;
    content.dispatchEvent(new Event("compositionstart", { bubbles: true }));
    await typeInto(wrapper, "#chapter-content", "早先的正文。ye'se");
    await vi.advanceTimersByTimeAsync(4000);
    expect(store.writes()).toEqual([]);
    expect(wrapper.get(".chapter-editor").attributes("data-save-state")).toBe("saved");
    expect(wrapper.get("#chapter-words").text()).toBe("6 字");
    await typeInto(wrapper, "#chapter-content", "早先的正文。夜色");
    content.dispatchEvent(new Event("compositionend", { bubbles: true }));
    await vi.advanceTimersByTimeAsync(500);
    expect(wrapper.get("#chapter-words").text()).toBe("8 字");
    expect(wrapper.get(".chapter-editor").attributes("data-save-state")).toBe("dirty");
    await vi.advanceTimersByTimeAsync(3000);
    expect(store.writes()).toEqual(["save_chapter_content"]);
    expect(store.db.content).toBe("早先的正文。夜色");
    wrapper.unmount();
  });

  it("puts the writing aid's answer into the text at the selection, through the editor that came in its own chunk", async () => {
    const store = fakeStore("早先的正文。");
    const wrapper = await mountEditor();
    const text = document.querySelector("#chapter-content") as HTMLElement & { value: string; setSelectionRange(a: number, b: number): void };
    text.setSelectionRange(2, 4);
    await clickById("toggle-aid");
    wrapper.findComponent(WritingAid).vm.$emit("use", "旧时", true, 2, 4);
    await flushPromises();
    expect(text.value).toBe("早先旧时文。");
    await vi.advanceTimersByTimeAsync(3000);
    expect(store.db.content).toBe("早先旧时文。");
    wrapper.unmount();
  });

  it("does not ask about text the autosave stored", async () => {
    const store = fakeStore("早先的正文。");
    const confirm = vi.spyOn(ElMessageBox, "confirm");
    const wrapper = await mountEditor();
    await typeInto(wrapper, "#chapter-content", "早先的正文。又一句");
    await vi.advanceTimersByTimeAsync(3000);
    expect(await (wrapper.vm as unknown as { leaveOk: () => Promise<boolean> }).leaveOk()).toBe(true);
    expect(confirm).not.toHaveBeenCalled();
    expect(store.db.content).toBe("早先的正文。又一句");
    wrapper.unmount();
  });

  it("keeps a client's text as a version before its autosave, stops autosaving, and 保留我的 saves the typing once", async () => {
    const store = fakeStore("旧正文。");
    const wrapper = await mountEditor();
    await typeInto(wrapper, "#chapter-content", "旧正文。我打的字");
    store.db.content = "客户端写的正文。";
    await vi.advanceTimersByTimeAsync(3000);
    expect(store.db.content).toBe("客户端写的正文。");
    // Both texts are kept as versions before the person is asked: the
    // client's, and the typing, which stays on screen.
    expect(store.db.versions).toEqual(["客户端写的正文。", "旧正文。我打的字"]);
    expect(document.querySelector("#outside-change-headline")?.textContent).toBe("本章已在别处被修改（可能是 AI 客户端）");
    expect(wrapper.get(".chapter-editor").attributes("data-save-state")).toBe("outside");
    // More typing does not autosave while the person has not chosen.
    await typeInto(wrapper, "#chapter-content", "旧正文。我打的字，还有");
    await vi.advanceTimersByTimeAsync(6000);
    // The autosave that found the client's text wrote nothing of its own;
    // the typing was stored only for its version, and the client's text put
    // back.
    expect(store.writes()).toEqual(["save_chapter_content", "snapshot_chapter", "save_chapter_content", "snapshot_chapter", "save_chapter_content"]);
    expect(store.db.content).toBe("客户端写的正文。");

    await clickById("outside-keep-mine");
    expect(store.db.content).toBe("旧正文。我打的字，还有");
    expect(store.db.versions).toEqual(["客户端写的正文。", "旧正文。我打的字"]);
    expect(document.querySelector("#outside-change")).toBeNull();
    expect(wrapper.get(".chapter-editor").attributes("data-save-state")).toBe("saved");
    wrapper.unmount();
  });

  it("never writes the found text back over a client's write made while the typing was stored for its version", async () => {
    const store = fakeStore("旧正文。");
    const wrapper = await mountEditor();
    await typeInto(wrapper, "#chapter-content", "旧正文。我打的字");
    store.db.content = "客户端写的正文。";
    // A client writes again just as the typing is kept.
    store.bridge.answer("snapshot_chapter", () => {
      store.db.versions.push(store.db.content);
      if (store.db.content === "旧正文。我打的字") store.db.content = "客户端抢着写的。";
      return store.db.versions.length;
    });
    await vi.advanceTimersByTimeAsync(3000);
    expect(store.db.content).toBe("客户端抢着写的。");
    expect(store.db.versions).toEqual(["客户端写的正文。", "旧正文。我打的字"]);
    expect((wrapper.get("#chapter-content").element as HTMLTextAreaElement).value).toBe("旧正文。我打的字");
    // 保留我的 finds that text, keeps it and asks again; the next one saves.
    await clickById("outside-keep-mine");
    expect(store.db.content).toBe("客户端抢着写的。");
    expect(store.db.versions).toEqual(["客户端写的正文。", "旧正文。我打的字", "客户端抢着写的。"]);
    expect(document.querySelector("#outside-change")).not.toBeNull();
    await clickById("outside-keep-mine");
    expect(store.db.content).toBe("旧正文。我打的字");
    wrapper.unmount();
  });

  it("saves title and outline over text written elsewhere and not touched here, and takes that text", async () => {
    const store = fakeStore("旧正文。");
    const wrapper = await mountEditor();
    store.db.content = "客户端写的正文。";
    await typeInto(wrapper, "#chapter-title", "新标题");
    await clickById("save-meta");
    expect(store.db).toMatchObject({ content: "客户端写的正文。", title: "新标题" });
    expect(document.querySelector("#outside-change")).toBeNull();
    expect((wrapper.get("#chapter-content").element as HTMLTextAreaElement).value).toBe("客户端写的正文。");
    expect(wrapper.get("#chapter-followed").text()).toBe("已换成别处修改后的正文");
    expect(wrapper.get(".chapter-editor").attributes("data-save-state")).toBe("saved");
    wrapper.unmount();
  });

  it("takes a client's write when the window is back and nothing was typed here, and says so", async () => {
    const store = fakeStore("旧正文。");
    const wrapper = await mountEditor();
    store.db.content = "客户端写的正文。";
    window.dispatchEvent(new Event("focus"));
    await flushPromises();
    expect(document.querySelector("#outside-change")).toBeNull();
    expect((wrapper.get("#chapter-content").element as HTMLTextAreaElement).value).toBe("客户端写的正文。");
    expect(document.querySelector("#chapter-followed")).not.toBeNull();
    expect(store.writes()).toEqual([]);
    wrapper.unmount();
  });

  it("follows a client's write within a few seconds while clean, and says so briefly", async () => {
    const store = fakeStore("旧正文。");
    const wrapper = await mountEditor();
    store.db.content = "客户端写的正文。";
    await vi.advanceTimersByTimeAsync(3100);
    expect((wrapper.get("#chapter-content").element as HTMLTextAreaElement).value).toBe("客户端写的正文。");
    expect(wrapper.get("#chapter-followed").text()).toBe("已换成别处修改后的正文");
    await vi.advanceTimersByTimeAsync(5100);
    expect(document.querySelector("#chapter-followed")).toBeNull();
    // Typed text is never replaced by the follow: the autosave's answer brings the notice.
    await typeInto(wrapper, "#chapter-content", "客户端写的正文。我的");
    store.db.content = "客户端又写的。";
    await vi.advanceTimersByTimeAsync(3000);
    expect((wrapper.get("#chapter-content").element as HTMLTextAreaElement).value).toBe("客户端写的正文。我的");
    expect(document.querySelector("#outside-change")).not.toBeNull();
    expect(store.writes()).toEqual(["save_chapter_content", "snapshot_chapter", "save_chapter_content", "snapshot_chapter", "save_chapter_content"]);
    expect(store.db).toMatchObject({ content: "客户端又写的。", versions: ["客户端又写的。", "客户端写的正文。我的"] });
    wrapper.unmount();
  });

  it("does not take a client's text on its own while a review works from the text shown", async () => {
    const store = fakeStore("旧正文。");
    const wrapper = await mountEditor();
    await clickById("toggle-review");
    store.db.content = "客户端写的正文。";
    await vi.advanceTimersByTimeAsync(3100);
    expect((wrapper.get("#chapter-content").element as HTMLTextAreaElement).value).toBe("旧正文。");
    // A title saved meanwhile goes with the client's text all the same.
    await typeInto(wrapper, "#chapter-title", "新标题");
    await clickById("save-meta");
    expect(store.db).toMatchObject({ content: "客户端写的正文。", title: "新标题" });
    expect(document.querySelector("#chapter-meta-error, .command-error")).toBeNull();
    await clickById("toggle-review");
    await vi.advanceTimersByTimeAsync(3100);
    expect((wrapper.get("#chapter-content").element as HTMLTextAreaElement).value).toBe("客户端写的正文。");
    expect(store.writes()).toEqual(["update_chapter", "update_chapter"]);
    wrapper.unmount();
  });
});

// The command worker held between the editor's read and its write while a
// client writes: the write's own step finds the client's text and writes
// nothing, for each of the editor's saves.
describe("a client's write while the editor's save is held", () => {
  onFakeTimers();

  it("autosave: the client's text stays stored and kept, the typing stays on screen", async () => {
    const store = fakeStore("旧正文。");
    const wrapper = await mountEditor();
    await typeInto(wrapper, "#chapter-content", "旧正文。我打的字");
    const release = store.hold();
    await vi.advanceTimersByTimeAsync(2600);
    store.db.content = "客户端写的正文。";
    release();
    await flushPromises();
    expect(store.db).toMatchObject({ content: "客户端写的正文。", versions: ["客户端写的正文。", "旧正文。我打的字"] });
    expect(document.querySelector("#outside-change")).not.toBeNull();
    expect((wrapper.get("#chapter-content").element as HTMLTextAreaElement).value).toBe("旧正文。我打的字");
    wrapper.unmount();
  });

  it("保留我的: a second client text lands, is shown and kept, and the next 保留我的 saves the typing", async () => {
    const store = fakeStore("旧正文。");
    const wrapper = await mountEditor();
    await typeInto(wrapper, "#chapter-content", "旧正文。我打的字");
    store.db.content = "客户端第一稿。";
    await vi.advanceTimersByTimeAsync(3000);
    expect(document.querySelector("#outside-change")).not.toBeNull();
    const release = store.hold();
    await clickById("outside-keep-mine");
    store.db.content = "客户端第二稿。";
    release();
    await flushPromises();
    expect(store.db.content).toBe("客户端第二稿。");
    // The typing was kept once, before the first notice; it is the same text.
    const kept = ["客户端第一稿。", "旧正文。我打的字", "客户端第二稿。"];
    expect(store.db.versions).toEqual(kept);
    expect(document.querySelector("#outside-change")).not.toBeNull();
    await clickById("outside-keep-mine");
    expect(store.db.content).toBe("旧正文。我打的字");
    expect(store.db.versions).toEqual(kept);
    expect(document.querySelector("#outside-change")).toBeNull();
    wrapper.unmount();
  });

  it("保存标题与章纲: the title is saved with the client's text, never over it", async () => {
    const store = fakeStore("旧正文。");
    const wrapper = await mountEditor();
    await typeInto(wrapper, "#chapter-title", "新标题");
    const release = store.hold();
    document.querySelector<HTMLElement>("#save-meta")!.click();
    await flushPromises();
    store.db.content = "客户端写的正文。";
    release();
    await flushPromises();
    expect(store.db).toMatchObject({ content: "客户端写的正文。", title: "新标题" });
    expect((wrapper.get("#chapter-content").element as HTMLTextAreaElement).value).toBe("客户端写的正文。");
    wrapper.unmount();
  });
});
