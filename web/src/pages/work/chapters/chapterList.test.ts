import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus, { ElMessageBox } from "element-plus";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RecordTypes } from "@/api/generated/catalogue";
import { installFakeBridge } from "@/test/fakeBridge";
import ChaptersPage from "./ChaptersPage.vue";
import { dropChapter, oneReadAtATime, placeChapter, rowKeyAction, withOrder } from "./chapterList";
import { reorderUpdates, wordCount } from "./chapterText";
import { textDigest } from "./textDigest";

// The digest answers in a microtask, so a step's flushPromises waits for the
// writes it makes.
vi.mock("./textDigest", () => import("@/test/quickDigest"));

type Chapter = RecordTypes["Chapter"];

describe("the chapter list kept from the commands' answers", () => {
  const row = (id: number, order_index: number, title = `第${id}章`) => ({ id, order_index, title });

  it("puts a chapter read from the store in place of its row or where the store's order puts it", () => {
    const list = [row(1, 0), row(2, 1), row(3, 1), row(5, 3)];
    const ids = (l: { id: number }[]) => l.map((c) => c.id);
    const cases: { name: string; chapter: ReturnType<typeof row>; order: number[] }[] = [
      { name: "a new chapter after the last", chapter: row(9, 4), order: [1, 2, 3, 5, 9] },
      { name: "a new chapter between equal places, by id", chapter: row(4, 1), order: [1, 2, 3, 4, 5] },
      { name: "a new chapter first", chapter: row(0, 0), order: [0, 1, 2, 3, 5] },
      { name: "a renamed chapter in its place", chapter: row(2, 1, "新名"), order: [1, 2, 3, 5] },
      { name: "a chapter moved by its order_index", chapter: row(1, 2), order: [2, 3, 1, 5] },
    ];
    for (const { name, chapter, order } of cases) {
      const next = placeChapter(list, chapter);
      expect(ids(next), name).toEqual(order);
      expect(next.find((c) => c.id === chapter.id), name).toBe(chapter);
    }
    expect(ids(list)).toEqual([1, 2, 3, 5]);
  });

  it("drops a deleted chapter and renumbers a moved list as its updates stored it", () => {
    const list = [row(1, 0), row(2, 1), row(3, 2)];
    expect(dropChapter(list, 2).map((c) => c.id)).toEqual([1, 3]);
    expect(dropChapter(list, 7)).toEqual(list);
    const { order, updates } = reorderUpdates(list, 0, 2);
    expect(withOrder(order, updates).map((c) => [c.id, c.order_index])).toEqual([[2, 0], [3, 1], [1, 2]]);
    expect(list.map((c) => c.order_index)).toEqual([0, 1, 2]);
  });

  it("reads once for asks that come while a read of the same work runs, and anew for another work", async () => {
    let reads = 0;
    const release: (() => void)[] = [];
    const read = oneReadAtATime((work: number) => new Promise<string>((resolve) => release.push(() => resolve(`${work}:${++reads}`))));
    const first = read(1);
    const joined = read(1);
    const other = read(2);
    expect(release).toHaveLength(2);
    release.forEach((go) => go());
    expect(await Promise.all([first, joined, other])).toEqual(["1:1", "1:1", "2:2"]);
    const later = read(1);
    release[2]!();
    expect(await later).toBe("1:3");
  });
});

describe("the keys of the chapter list", () => {
  const key = (name: string, altKey = false) => ({ key: name, altKey, ctrlKey: false, metaKey: false });
  // Five rows; the row's own button and three others (0 is the row's).
  it.each([
    ["↓ to the next row", key("ArrowDown"), 2, 0, { kind: "row", index: 3 }],
    ["↓ from a row's button too", key("ArrowDown"), 2, 2, { kind: "row", index: 3 }],
    ["↑ to the one before", key("ArrowUp"), 2, 0, { kind: "row", index: 1 }],
    ["↓ on the last row: nothing", key("ArrowDown"), 4, 0, null],
    ["↑ on the first row: nothing", key("ArrowUp"), 0, 0, null],
    ["Home to the first", key("Home"), 3, 0, { kind: "row", index: 0 }],
    ["End to the last", key("End"), 1, 0, { kind: "row", index: 4 }],
    ["→ to the row's first button", key("ArrowRight"), 1, 0, { kind: "button", index: 1 }],
    ["→ on its last button: nothing", key("ArrowRight"), 1, 3, null],
    ["← back along", key("ArrowLeft"), 1, 2, { kind: "button", index: 1 }],
    ["Escape back to the row", key("Escape"), 1, 3, { kind: "button", index: 0 }],
    ["Alt+↑ moves the chapter up", key("ArrowUp", true), 2, 0, { kind: "move", to: 1 }],
    ["Alt+↓ moves it down", key("ArrowDown", true), 2, 0, { kind: "move", to: 3 }],
    ["Alt+↑ on the first: nothing", key("ArrowUp", true), 0, 0, null],
    ["Alt+↓ on a button: nothing", key("ArrowDown", true), 2, 1, null],
    ["a letter: not the list's", key("a"), 2, 0, null],
    ["Ctrl+↓: not the list's", { ...key("ArrowDown"), ctrlKey: true }, 2, 0, null],
  ])("%s", (_, pressed, row, button, action) => {
    expect(rowKeyAction(pressed, row, 5, button, 4)).toEqual(action);
  });
});

// The page against a fake store: what it reads over the bridge. Mounted
// outside a route, so the editor's route guards stay out of the way.
vi.mock("vue-router", async (original) => ({
  ...(await original<typeof import("vue-router")>()),
  onBeforeRouteLeave: () => {},
  onBeforeRouteUpdate: () => {},
}));

const project = { id: 1, title: "书", content_type: "novel" } as RecordTypes["Project"];

function fakeBook(count: number) {
  const bridge = installFakeBridge();
  let nextId = count + 1;
  const rows: Chapter[] = Array.from({ length: count }, (_, i) => chapter(i + 1, i, `第${i + 1}章`, `正文${i + 1}`));
  function chapter(id: number, order_index: number, title: string, content: string): Chapter {
    return {
      id,
      project_id: 1,
      volume: "",
      title,
      content,
      word_count: wordCount(content),
      order_index,
      outline: "",
      summary: "",
      created_at: "",
      updated_at: "",
    };
  }
  const ordered = () =>
    rows.slice().sort((a, b) => a.order_index - b.order_index || a.id - b.id).map((c) => ({ ...c }));
  const find = (id: number) => {
    const found = rows.find((c) => c.id === id);
    if (!found) throw { code: "NOT_FOUND", message: `章节 '${id}' 不存在` };
    return found;
  };
  let failUpdatesAfter = Infinity;
  // Texts a client writes to a chapter, one just before each update_chapter
  // of it lands: between the page's read and its write.
  const clientTexts = new Map<number, string[]>();
  bridge.answer("list_chapters", () => ordered());
  bridge.answer("get_chapter", ({ id }) => ({ ...find(id) }));
  bridge.answer("create_chapter", ({ input }) => {
    const last = Math.max(-1, ...rows.map((c) => c.order_index));
    rows.push(chapter(nextId, last + 1, input.title, input.content ?? ""));
    return nextId++;
  });
  bridge.answer("delete_chapter", ({ id }) => {
    rows.splice(rows.indexOf(find(id)), 1);
    return null;
  });
  // Writes every member, as the core does, unless the base the page read is
  // no longer what is stored: then nothing, and the stored chapter answers.
  bridge.answer("update_chapter", async ({ id, input, baseDigest }) => {
    if (failUpdatesAfter-- <= 0) throw { code: "DATABASE", message: "磁盘已满" };
    const row = find(id);
    const client = clientTexts.get(id)?.shift();
    if (client !== undefined) Object.assign(row, { content: client, word_count: wordCount(client) });
    if (baseDigest != null && baseDigest !== (await textDigest(row.content))) return { stored: { ...row } };
    const content = input.content ?? "";
    Object.assign(row, { title: input.title, content, word_count: wordCount(content), order_index: input.order_index ?? row.order_index });
    return null;
  });
  bridge.answer("list_chapter_versions", () => []);
  const reads = () => bridge.calls.filter((c) => c.cmd === "list_chapters").length;
  return {
    bridge,
    rows,
    ordered,
    reads,
    failUpdatesAfter: (n: number) => (failUpdatesAfter = n),
    clientWrites: (id: number, ...texts: string[]) => clientTexts.set(id, texts),
  };
}

function mountList() {
  return mount(ChaptersPage, {
    props: { project },
    global: { plugins: [ElementPlus], stubs: { "router-link": true } },
    attachTo: document.body,
  });
}

// The page once it has settled: the list, then the editor (or its placeholder).
async function mountPage() {
  const wrapper = mountList();
  await flushPromises();
  await vi.waitFor(() => expect(document.querySelector(".chapter-main")?.children.length).toBeGreaterThan(0));
  await flushPromises();
  return wrapper;
}

const shownTitles = () => [...document.querySelectorAll(".chapter-row-title")].map((t) => t.textContent);
const press = async (selector: string) => {
  document.querySelector<HTMLElement>(selector)!.click();
  await flushPromises();
};

describe("the chapters page", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.innerHTML = "";
    // Each case starts on the first chapter, not on the one the last case left open.
    window.localStorage.clear();
  });

  it("reads the list once while it creates, renames, moves and deletes chapters, and shows what is stored", async () => {
    const book = fakeBook(3);
    vi.spyOn(ElMessageBox, "confirm").mockResolvedValue("confirm" as never);
    vi.spyOn(ElMessageBox, "prompt").mockResolvedValue({ value: "改过的名字", action: "confirm" } as never);
    const wrapper = await mountPage();
    expect(book.reads()).toBe(1);
    expect(shownTitles()).toEqual(["第1章", "第2章", "第3章"]);

    await wrapper.get("#new-chapter-title").setValue("新的一章");
    await press("#new-chapter");
    expect(shownTitles()).toEqual(["第1章", "第2章", "第3章", "新的一章"]);
    expect(document.querySelector(".chapter-row.active .chapter-row-title")?.textContent).toBe("新的一章");
    expect(document.querySelector(".chapter-count")?.textContent).toContain("共 4 章");

    await press(".chapter-row[data-chapter-id='2'] [data-action='rename']");
    await press(".chapter-row[data-chapter-id='1'] [data-action='down']");
    await press(".chapter-row[data-chapter-id='4'] [data-action='up']");
    const stored = book.ordered().map((c) => c.title);
    expect(stored).toEqual(["改过的名字", "第1章", "新的一章", "第3章"]);
    expect(shownTitles()).toEqual(stored);

    await press(".chapter-row[data-chapter-id='4'] [data-action='delete']");
    expect(book.rows.map((c) => c.id)).not.toContain(4);
    expect(shownTitles()).toEqual(["改过的名字", "第1章", "第3章"]);
    // The open chapter was the deleted one: the first opens.
    expect(document.querySelector(".chapter-editor")?.getAttribute("data-chapter-id")).toBe("2");
    expect(book.reads()).toBe(1);

    // Coming back to the window reads it again: a client may have written.
    book.rows.push({ ...book.rows[0]!, id: 50, order_index: 9, title: "客户端加的一章" });
    window.dispatchEvent(new Event("focus"));
    await flushPromises();
    expect(book.reads()).toBe(2);
    expect(shownTitles()).toContain("客户端加的一章");
    wrapper.unmount();
  });

  it("is one Tab stop of rows a screen reader names, which ↑/↓ go along and Enter opens", async () => {
    fakeBook(3);
    localStorage.setItem("quarnelle.lastChapter.1", "2");
    const wrapper = await mountPage();
    const list = document.querySelector("#chapter-list")!;
    expect(list.getAttribute("role")).toBe("list");
    const rows = [...list.querySelectorAll(".chapter-row")];
    expect(rows.map((r) => r.getAttribute("role"))).toEqual(["listitem", "listitem", "listitem"]);
    const opens = rows.map((r) => r.querySelector<HTMLButtonElement>(".chapter-row-open")!);
    expect(opens.map((b) => b.getAttribute("aria-label"))).toEqual(["第1章，3 字", "第2章，3 字", "第3章，3 字"]);
    // Only the open chapter's row takes Tab; the rows' other buttons none.
    expect(opens.map((b) => b.tabIndex)).toEqual([-1, 0, -1]);
    expect(opens[1]!.getAttribute("aria-current")).toBe("true");
    expect([...list.querySelectorAll(".chapter-row-actions button")].every((b) => (b as HTMLElement).tabIndex === -1)).toBe(true);
    expect([...rows[1]!.querySelectorAll(".chapter-row-actions button")].map((b) => b.getAttribute("aria-label"))).toEqual([
      "上移《第2章》",
      "下移《第2章》",
      "重命名《第2章》",
      "删除《第2章》",
    ]);

    opens[1]!.focus();
    opens[1]!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    await flushPromises();
    const third = document.querySelector<HTMLButtonElement>(".chapter-row[data-chapter-id='3'] .chapter-row-open")!;
    expect(document.activeElement).toBe(third);
    expect(third.tabIndex).toBe(0);
    expect(document.querySelector<HTMLButtonElement>(".chapter-row[data-chapter-id='2'] .chapter-row-open")!.tabIndex).toBe(-1);
    // → reaches the row's buttons (上移 first: it can act on the last row).
    third.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    expect(document.activeElement?.getAttribute("aria-label")).toBe("上移《第3章》");
    third.click();
    await flushPromises();
    await vi.waitFor(() => expect(document.querySelector(".chapter-editor")?.getAttribute("data-chapter-id")).toBe("3"));
    wrapper.unmount();
  });

  it("paints the list before it makes the editor on the open chapter", async () => {
    const book = fakeBook(3);
    const wrapper = mountList();
    await flushPromises();
    expect(shownTitles()).toEqual(["第1章", "第2章", "第3章"]);
    expect(document.querySelector(".chapter-editor")).toBeNull();
    expect(book.bridge.calls.map((c) => c.cmd)).toEqual(["list_chapters"]);
    await vi.waitFor(() => expect(document.querySelector("#chapter-content")).not.toBeNull());
    expect(document.querySelector(".chapter-editor")?.getAttribute("data-chapter-id")).toBe("1");
    expect(book.bridge.calls.map((c) => c.cmd)).toEqual(["list_chapters", "get_chapter"]);
    wrapper.unmount();
  });

  it("shows what is stored when a move fails part way", async () => {
    const book = fakeBook(3);
    const wrapper = await mountPage();
    book.failUpdatesAfter(1);
    await press(".chapter-row[data-chapter-id='1'] [data-action='down']");
    expect(book.reads()).toBe(2);
    expect(shownTitles()).toEqual(book.ordered().map((c) => c.title));
    wrapper.unmount();
  });

  // Chapter 1 is open, so its writes run in turn with the editor's; chapter 2's
  // do not.
  it.each([
    { change: "a rename", chapter: 2, action: "rename", titles: ["第1章", "改过的名字", "第3章"] },
    { change: "a move of the open chapter", chapter: 1, action: "down", titles: ["第2章", "第1章", "第3章"] },
  ])("keeps a client's text written between the read and the write of $change, and makes the change on it", async ({ chapter, action, titles }) => {
    const book = fakeBook(3);
    vi.spyOn(ElMessageBox, "prompt").mockResolvedValue({ value: "改过的名字", action: "confirm" } as never);
    const wrapper = await mountPage();
    book.clientWrites(chapter, "客户端写的正文");
    await press(`.chapter-row[data-chapter-id='${chapter}'] [data-action='${action}']`);
    expect(book.rows.find((c) => c.id === chapter)!.content).toBe("客户端写的正文");
    expect(book.ordered().map((c) => c.title)).toEqual(titles);
    expect(shownTitles()).toEqual(titles);
    const writes = book.bridge.calls.filter((c) => c.cmd === "update_chapter" && (c.args as { id: number }).id === chapter);
    expect(writes.map((c) => (c.args as { baseDigest: string }).baseDigest)).toEqual([
      await textDigest(`正文${chapter}`),
      await textDigest("客户端写的正文"),
    ]);
    expect(document.querySelector(".qn-toast-error")).toBeNull();
    wrapper.unmount();
  });

  it("gives up on a chapter a client keeps writing, says so, and leaves the client's text", async () => {
    const book = fakeBook(3);
    vi.spyOn(ElMessageBox, "prompt").mockResolvedValue({ value: "改过的名字", action: "confirm" } as never);
    const wrapper = await mountPage();
    book.clientWrites(2, "一", "二", "三", "四");
    await press(".chapter-row[data-chapter-id='2'] [data-action='rename']");
    expect(book.bridge.calls.filter((c) => c.cmd === "update_chapter")).toHaveLength(3);
    expect(book.rows[1]).toMatchObject({ title: "第2章", content: "三" });
    expect(document.querySelector(".qn-toast-error")?.textContent).toContain("「第2章」的正文正在别处不断修改，新标题没有保存，请稍后再试");
    expect(shownTitles()).toEqual(["第1章", "第2章", "第3章"]);
    wrapper.unmount();
  });

  it("keeps the open chapter's row in step with the text the editor saves", async () => {
    vi.useFakeTimers();
    try {
      const book = fakeBook(2);
      book.bridge.answer("save_chapter_content", ({ id, content }) => {
        Object.assign(book.rows.find((c) => c.id === id)!, { content, word_count: wordCount(content) });
        return wordCount(content);
      });
      const wrapper = await mountPage();
      (document.querySelector("#chapter-content") as HTMLElement & { value: string }).value = "正文1，又写了一句";
      await vi.advanceTimersByTimeAsync(3000);
      expect(book.rows[0]!.content).toBe("正文1，又写了一句");
      expect(document.querySelector(".chapter-row[data-chapter-id='1'] .chapter-row-words")?.textContent).toBe("9 字");
      expect(book.reads()).toBe(1);
      wrapper.unmount();
    } finally {
      vi.useRealTimers();
    }
  });
});
