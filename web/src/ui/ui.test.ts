import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { nextTick } from "vue";
import { jobStore } from "@/stores/jobs";
import LongJobPanel from "./LongJobPanel.vue";
import VirtualList from "./VirtualList.vue";
import { useKeptForm } from "./keptForm";

describe("a form that keeps its input", () => {
  it("keeps every typed value and shows the command's message beside its field when the save fails", async () => {
    const form = useKeptForm(
      { name: "", baseUrl: "", model: "" },
      {
        save: async () => {
          throw { code: "INVALID_INPUT", message: "参数无效: 端点地址无效" };
        },
        fieldOf: (message) => (message.includes("端点") ? "baseUrl" : null),
      },
    );
    form.values.name = "我的供应商";
    form.values.baseUrl = "not a url";
    expect(await form.submit()).toBe(false);
    expect(form.values).toEqual({ name: "我的供应商", baseUrl: "not a url", model: "" });
    expect(form.fieldError("baseUrl")).toBe("端点地址无效");
    expect(form.fieldError("name")).toBe("");
    expect(form.formFailure.value).toBeNull();
    expect(form.saving.value).toBe(false);
  });

  it("hands the save a copy, so a later edit cannot change what was sent", async () => {
    const sent: { tags: string[] }[] = [];
    const form = useKeptForm({ tags: ["a"] }, { save: async (values) => void sent.push(values) });
    expect(await form.submit()).toBe(true);
    form.values.tags.push("b");
    expect(sent).toEqual([{ tags: ["a"] }]);
    expect(form.error.value).toBe("");
  });

  it("shows a failure that names no field under the form", async () => {
    const form = useKeptForm({ x: 1 }, { save: async () => Promise.reject("invalid args `input` for command `x`: bad") });
    await form.submit();
    expect(form.error.value).toBe("invalid args `input` for command `x`: bad");
    expect(form.errorField.value).toBe("");
    expect(form.formFailure.value).toBe("invalid args `input` for command `x`: bad");
  });

  it("keeps the failure as it came for the form, so a missing key still leads to its settings", async () => {
    const missingKey = { code: "PROVIDER_NOT_CONFIGURED", message: "未配置文字供应商" };
    const form = useKeptForm({ x: 1 }, { save: async () => Promise.reject(missingKey) });
    expect(await form.submit()).toBe(false);
    expect(form.formFailure.value).toBe(missingKey);
    form.reset({ x: 2 });
    expect(form.formFailure.value).toBeNull();
    expect(form.error.value).toBe("");
  });

  it("fills only the fields left alone since the last read or save", async () => {
    const form = useKeptForm({ name: "", brand: "" }, { save: () => Promise.resolve() });
    form.values.name = "typed before the read";
    form.fill({ name: "stored", brand: "stored" });
    expect(form.values).toEqual({ name: "typed before the read", brand: "stored" });
    // Once saved, a field shows what a later read finds, as one never typed in.
    expect(await form.submit()).toBe(true);
    form.fill({ name: "renamed elsewhere", brand: "stored" });
    expect(form.values).toEqual({ name: "renamed elsewhere", brand: "stored" });
    form.values.brand = "typed, not saved";
    form.fill({ name: "renamed elsewhere", brand: "changed elsewhere" });
    expect(form.values.brand).toBe("typed, not saved");
  });

  it("refuses a second save while the first one runs", async () => {
    let finish!: () => void;
    const form = useKeptForm({ x: 1 }, { save: () => new Promise<void>((resolve) => (finish = resolve)) });
    const first = form.submit();
    expect(form.saving.value).toBe(true);
    expect(await form.submit()).toBe(false);
    finish();
    expect(await first).toBe(true);
    expect(form.saving.value).toBe(false);
  });
});

describe("the long-job panel", () => {
  it("shows progress, what is running and the last error, and stops through its cancel command", async () => {
    let cancelled = 0;
    const wrapper = mount(LongJobPanel, {
      props: { jobKey: "ai://book-gen", cancel: async () => void cancelled++ },
      global: { plugins: [ElementPlus] },
    });
    expect(wrapper.find(".long-job").exists()).toBe(false);
    jobStore.receive("ai://book-gen", { phase: "writing", current: 1, total: 4, title: "雨夜", error: "" });
    jobStore.receive("ai://book-gen", { phase: "chapter_failed", current: 1, total: 4, title: "雨夜", error: "供应商超时" });
    jobStore.receive("ai://book-gen", { phase: "writing", current: 2, total: 4, title: "黎明", error: "" });
    await nextTick();
    expect(wrapper.find(".long-job-detail").text()).toBe("第 3/4 章 《黎明》");
    expect(wrapper.find(".long-job-error").text()).toBe("供应商超时");
    expect(wrapper.find(".el-progress").attributes("aria-valuenow")).toBe("50");
    await wrapper.find("button").trigger("click");
    expect(cancelled).toBe(1);
    jobStore.receive("ai://book-gen", { phase: "cancelled", current: 2, total: 4, title: "", error: "" });
    await nextTick();
    expect(wrapper.find("button").exists()).toBe(false);
    jobStore.forget("ai://book-gen");
  });

  it("shows a running job of unknown size as a moving bar with no 0%, and its failure in words with the text as it came", async () => {
    const wrapper = mount(LongJobPanel, { props: { jobKey: "storyboard:3" }, global: { plugins: [ElementPlus] } });
    jobStore.receive("ai://storyboard-progress", { chapterId: 3, shots: 2, done: false });
    await nextTick();
    expect(wrapper.find(".long-job-detail").text()).toBe("已拆出 2 镜…");
    expect(wrapper.find(".el-progress-bar__inner--indeterminate").exists()).toBe(true);
    expect(wrapper.find(".el-progress__text").exists()).toBe(false);
    jobStore.forget("storyboard:3");
    const failed = mount(LongJobPanel, { props: { jobKey: "media:9" }, global: { plugins: [ElementPlus] } });
    const error = "网络错误: 请求失败: Couldn't resolve host name";
    jobStore.receive("media://task-progress", { taskId: 9, shotId: 1, kind: "video", phase: "failed", resultPath: "", error });
    await nextTick();
    expect(failed.find(".long-job-error").text()).toContain("找不到供应商的服务器");
    expect(failed.find(".long-job-error-detail").text()).toBe(error);
    jobStore.forget("media:9");
  });

  it("shows a refused stop as a command failure and lets the stop be tried again", async () => {
    let tries = 0;
    const wrapper = mount(LongJobPanel, {
      props: {
        jobKey: "ai://book-gen",
        cancel: async () => {
          tries++;
          throw { code: "NOT_FOUND", message: "没有正在进行的任务" };
        },
      },
      global: { plugins: [ElementPlus] },
    });
    jobStore.receive("ai://book-gen", { phase: "writing", current: 1, total: 2, title: "雨夜", error: "" });
    await nextTick();
    await wrapper.find("button").trigger("click");
    await flushPromises();
    expect(wrapper.find(".command-error-text").text()).toBe("没有正在进行的任务");
    expect(wrapper.find("button").attributes("disabled")).toBeUndefined();
    await wrapper.find("button").trigger("click");
    await flushPromises();
    expect(tries).toBe(2);
    jobStore.forget("ai://book-gen");
  });
});
describe("the virtual list", () => {
  // Rows of 100 px in the list's 600 px: six on screen and one of overscan.
  async function mountList(ahead: number, cell = `<span class="cell">{{ item }}</span>`) {
    const items = Array.from({ length: 1000 }, (_, index) => index);
    const wrapper = mount(VirtualList<number>, {
      props: { items, rowHeight: 100, itemKey: (item: number) => item, overscan: 1, ahead },
      slots: { default: `<template #default="{ item }">${cell}</template>` },
      attachTo: document.body,
    });
    await nextTick();
    return wrapper;
  }
  const shown = (wrapper: Awaited<ReturnType<typeof mountList>>) => wrapper.findAll(".cell").map((cell) => Number(cell.text()));
  const rowElements = (wrapper: Awaited<ReturnType<typeof mountList>>) =>
    wrapper.findAll(".virtual-list-row").map((row) => row.element);
  const range = (from: number, to: number) => Array.from({ length: to - from }, (_, index) => from + index);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 400));
  async function scrollTo(wrapper: Awaited<ReturnType<typeof mountList>>, top: number) {
    wrapper.element.scrollTop = top;
    await wrapper.trigger("scroll");
    await nextTick();
  }

  it("draws only the rows on screen and its overscan", async () => {
    const wrapper = await mountList(0);
    expect(shown(wrapper)).toEqual(range(0, 7));
    await scrollTo(wrapper, 2000);
    expect(shown(wrapper)).toEqual(range(19, 27));
  });

  it("draws rows ahead once it has rested, so a scroll step finds its rows made and keeps them", async () => {
    const wrapper = await mountList(10);
    expect(shown(wrapper)).toEqual(range(0, 7));
    await settle();
    expect(shown(wrapper)).toEqual(range(0, 17));
    const made = wrapper.find(".virtual-list-row:nth-child(12)").element;

    // Five rows down: every row needed is there already, and none is made again.
    await scrollTo(wrapper, 500);
    expect(shown(wrapper)).toEqual(range(0, 17));
    expect(wrapper.find(".virtual-list-row:nth-child(12)").element).toBe(made);
    await settle();
    expect(shown(wrapper)).toEqual(range(0, 22));
  });

  it("reuses the elements of rows far away for the rows a jump lands on, and keeps the row with the focus", async () => {
    const wrapper = await mountList(10, `<button class="cell">{{ item }}</button>`);
    await scrollTo(wrapper, 500);
    await settle();
    expect(shown(wrapper)).toEqual(range(0, 22));
    const before = rowElements(wrapper);
    wrapper.findAll<HTMLButtonElement>(".cell")[2]!.element.focus();

    // The rows needed at once take the elements of the rows farthest away,
    // in their places; none is made.
    await scrollTo(wrapper, 50000);
    expect(shown(wrapper).sort((a, b) => a - b)).toEqual([2, ...range(9, 22), ...range(499, 507)]);
    expect(rowElements(wrapper).every((row) => before.includes(row))).toBe(true);
    expect((document.activeElement as HTMLElement).textContent).toBe("2");

    // Once it rests, the rows ahead: the rows left behind give their
    // elements first; only what the list had too few of is made. Then the
    // page's order is the list's again.
    await settle();
    expect(shown(wrapper)).toEqual([2, ...range(489, 517)]);
    expect(rowElements(wrapper).filter((row) => !before.includes(row))).toHaveLength(7);
    wrapper.unmount();
  });
});
