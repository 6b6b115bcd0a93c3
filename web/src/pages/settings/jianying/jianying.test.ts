import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { installFakeBridge } from "@/test/fakeBridge";
import JianyingTab from "./JianyingTab.vue";

describe("the JianYing drafts folder", () => {
  it("is chosen in a folder dialog, stored, shown, kept on a cancelled dialog and cleared", async () => {
    const fake = installFakeBridge();
    let stored: string | null = null;
    const dialogAnswers: (string | null)[] = ["/home/me/剪映草稿", null];
    fake.answer("get_config", ({ key }) => {
      if (key !== "jianying_drafts_dir" || stored === null) throw { code: "NOT_FOUND", message: `未找到: 配置项 '${key}' 不存在` };
      return stored;
    });
    fake.answer("set_config", ({ value }) => {
      stored = value;
      return null;
    });
    fake.answer("delete_config", () => {
      if (stored === null) throw { code: "NOT_FOUND", message: "未找到: 配置项 'jianying_drafts_dir' 不存在" };
      stored = null;
      return null;
    });
    fake.answerPlugin("plugin:dialog|open", () => dialogAnswers.shift() ?? null);
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: { template: "<div />" } }] });
    const wrapper = mount(JianyingTab, { global: { plugins: [ElementPlus, router] } });
    await flushPromises();
    expect(wrapper.find("#jianying-dir-unset").exists()).toBe(true);
    expect(wrapper.find(".command-error").exists()).toBe(false);

    await wrapper.find("#jianying-choose").trigger("click");
    await flushPromises();
    expect(wrapper.find("#jianying-dir").text()).toBe("/home/me/剪映草稿");
    await wrapper.find("#jianying-choose").trigger("click");
    await flushPromises();
    expect(wrapper.find("#jianying-dir").text()).toBe("/home/me/剪映草稿");
    expect(fake.calls.filter((c) => c.cmd === "plugin:dialog|open")[1]?.args).toMatchObject({ directory: true, defaultPath: "/home/me/剪映草稿" });

    await wrapper.find("#jianying-clear").trigger("click");
    await flushPromises();
    expect(wrapper.find("#jianying-dir-unset").exists()).toBe(true);
    expect(fake.calls.filter((c) => c.cmd === "set_config" || c.cmd === "delete_config")).toEqual([
      { cmd: "set_config", args: { key: "jianying_drafts_dir", value: "/home/me/剪映草稿" } },
      { cmd: "delete_config", args: { key: "jianying_drafts_dir" } },
    ]);
    expect(wrapper.text()).toContain("JIANYING_DRAFTS_DIR");
  });
});
