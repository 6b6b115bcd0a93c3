import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { afterEach, describe, expect, it } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { installFakeBridge } from "@/test/fakeBridge";
import WorkCard from "./WorkCard.vue";
import WorksPage from "./WorksPage.vue";
import type { Work } from "./works";

function work(id: number, title: string): Work {
  return {
    id,
    title,
    genre: "",
    summary: "",
    word_goal: 0,
    status: "草稿",
    cover_path: null,
    art_style: "",
    style_prompt: "",
    style_sample: "",
    bgm_path: null,
    bgm_volume: 0.2,
    content_type: "novel",
    word_count: 0,
    chapter_count: 0,
    created_at: "2025-01-01 08:00:00",
    updated_at: "2025-01-01 08:00:00",
  };
}

async function mountPage() {
  const fake = installFakeBridge();
  let works = [work(1, "星海余烬"), work(2, "夜航船"), work(3, "归途")];
  fake.answer("list_projects", () => works);
  fake.answer("delete_project", ({ id }) => {
    works = works.filter((w) => w.id !== id);
    return null;
  });
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:rest(.*)*", component: { template: "<div />" } }] });
  const wrapper = mount(WorksPage, { global: { plugins: [ElementPlus, router] }, attachTo: document.body });
  await flushPromises();
  return { fake, router, wrapper };
}

const key = (name: string) => new KeyboardEvent("keydown", { key: name, bubbles: true });

describe("the works list's menu", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("is one menu for all cards, opened at the button that asked, and reached and left by keyboard", async () => {
    const { wrapper } = await mountPage();
    const buttons = wrapper.findAll<HTMLButtonElement>(".work-menu-button");
    expect(buttons).toHaveLength(3);
    expect(buttons.map((b) => b.element.tagName)).toEqual(["BUTTON", "BUTTON", "BUTTON"]);
    expect(buttons.every((b) => b.attributes("aria-label") === "作品操作")).toBe(true);
    expect(wrapper.find("#work-menu").exists()).toBe(false);

    // Enter and Space press a button, which clicks it: the one menu opens,
    // with the focus on its first item; the card itself stays where it is.
    const second = buttons[1]!;
    second.element.focus();
    await second.trigger("click");
    await flushPromises();
    expect(wrapper.findAll("#work-menu")).toHaveLength(1);
    expect(second.attributes("aria-expanded")).toBe("true");
    const items = wrapper.findAll<HTMLButtonElement>("#work-menu [role='menuitem']");
    expect(items.map((item) => item.text())).toEqual(["导出正文", "导出工程包", "移到回收站"]);
    expect(document.activeElement).toBe(items[0]!.element);

    document.activeElement!.dispatchEvent(key("ArrowDown"));
    expect(document.activeElement).toBe(items[1]!.element);
    document.activeElement!.dispatchEvent(key("ArrowUp"));
    document.activeElement!.dispatchEvent(key("ArrowUp"));
    expect(document.activeElement).toBe(items[2]!.element);

    // Escape closes it and gives the focus back to the card's button.
    document.activeElement!.dispatchEvent(key("Escape"));
    await flushPromises();
    expect(wrapper.find("#work-menu").exists()).toBe(false);
    expect(document.activeElement).toBe(second.element);
    expect(second.attributes("aria-expanded")).toBe("false");

    // Its button closes it again; a click elsewhere closes it too.
    await second.trigger("click");
    await second.trigger("click");
    expect(wrapper.find("#work-menu").exists()).toBe(false);
    await second.trigger("click");
    document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    await flushPromises();
    expect(wrapper.find("#work-menu").exists()).toBe(false);
    wrapper.unmount();
  });

  it("acts on the work whose card opened it", async () => {
    const { fake, router, wrapper } = await mountPage();
    await wrapper.findAll(".work-menu-button")[1]!.trigger("click");
    await flushPromises();
    await wrapper.find("#work-menu .menu-bin").trigger("click");
    await flushPromises();
    expect(fake.calls.filter((call) => call.cmd === "delete_project").map((call) => call.args)).toEqual([{ id: 2 }]);
    expect(wrapper.find("#work-menu").exists()).toBe(false);
    expect(wrapper.findAll(".work-title").map((title) => title.text())).toEqual(["星海余烬", "归途"]);
    // The card under the menu did not open its work on the way.
    expect(router.currentRoute.value.path).toBe("/");
    wrapper.unmount();
  });
});

describe("a works card", () => {
  it("shows the whole title, the content type and the genre, and shows another work in its place", async () => {
    const long = { ...work(1, "星海余烬之第一部：远行与归来的漫长旅途"), genre: "科幻·星际" };
    const card = mount(WorkCard, { props: { work: long, cover: "" } });
    expect(card.find(".work-title").text()).toBe(long.title);
    expect(card.find(".work-title").attributes("title")).toBe(long.title);
    expect(card.find(".work-type").text()).toBe("小说/漫剧");
    expect(card.find(".work-genre").text()).toBe("科幻·星际");

    // The list reuses the card for another work: it shows that work and asks
    // for its cover; a work without a genre shows none.
    const other = { ...work(2, "夜航船"), content_type: "kids" };
    await card.setProps({ work: other });
    expect(card.find(".work-title").text()).toBe("夜航船");
    expect(card.find(".work-card").attributes("aria-label")).toBe("夜航船");
    expect(card.find(".work-type").text()).toBe("儿童绘本");
    expect(card.find(".work-genre").exists()).toBe(false);
    expect(card.emitted("shown")?.map(([shown]) => shown.id)).toEqual([1, 2]);
  });
});

describe("works with values that could not be read", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it.each([
    { label: "every value read", unreadable: [[], [], []], notice: "", words: ["0 字", "0 字", "0 字"] },
    {
      label: "a chapter's word count and a word goal",
      unreadable: [["word_count"], [], ["word_goal"]],
      notice:
        "有些数据读不出来（可能由别的程序或旧版本写入，数据未改动），先显示为未知：《星海余烬》的字数（其中某一章的字数）；《归途》的目标字数。",
      words: ["字数未知", "0 字", "0 字"],
    },
    {
      label: "a title and two values of one work",
      unreadable: [[], ["title", "status"], []],
      notice: "有些数据读不出来（可能由别的程序或旧版本写入，数据未改动），先显示为未知：编号 2 的作品的书名、状态。",
      words: ["0 字", "0 字", "0 字"],
    },
  ])("lists them all and says which values show as unknown: $label", async ({ unreadable, notice, words }) => {
    const fake = installFakeBridge();
    const works = [work(1, "星海余烬"), work(2, "夜航船"), work(3, "归途")].map((w, at) =>
      unreadable[at]!.length > 0 ? { ...w, unreadable: unreadable[at] } : w,
    );
    fake.answer("list_projects", () => works);
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:rest(.*)*", component: { template: "<div />" } }] });
    const wrapper = mount(WorksPage, { global: { plugins: [ElementPlus, router] }, attachTo: document.body });
    await flushPromises();
    expect(wrapper.findAll(".work-card")).toHaveLength(3);
    const line = wrapper.find("#works-unreadable");
    expect(line.text()).toBe(notice);
    expect(line.attributes("hidden")).toBe(notice === "" ? "" : undefined);
    expect(wrapper.findAll(".work-meta").filter((_, at) => at % 2 === 0).map((meta) => meta.text().split(" · ")[1])).toEqual(words);
    wrapper.unmount();
  });
});
