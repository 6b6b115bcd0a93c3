import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { installFakeBridge } from "@/test/fakeBridge";
import NarratorVoice from "./NarratorVoice.vue";

describe("旁白音色 with a speech endpoint that lists no voices", () => {
  it("takes a typed voice id and stores it", async () => {
    const fake = installFakeBridge();
    const config = new Map<string, string>();
    fake.answer("list_tts_voices", () => []);
    fake.answer("get_config", ({ key }) => {
      const value = config.get(key);
      if (value === undefined) throw { code: "NOT_FOUND", message: "未找到" };
      return value;
    });
    fake.answer("set_config", ({ key, value }) => {
      config.set(key, value);
      return null;
    });
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: { template: "<div />" } }] });
    const wrapper = mount(NarratorVoice, { props: { providersVersion: 0 }, global: { plugins: [ElementPlus, router] }, attachTo: document.body });
    await flushPromises();
    expect(wrapper.text()).toContain("直接输入音色 ID");
    const input = wrapper.find(".narrator-select input");
    await input.trigger("click");
    await input.setValue("nova");
    await input.trigger("keydown", { key: "Enter", code: "Enter" });
    await flushPromises();
    await wrapper.find('[data-action="narrator-save"]').trigger("click");
    await flushPromises();
    expect(config.get("tts_narrator_voice")).toBe("nova");
    wrapper.unmount();
  });
});

describe("旁白音色 while its settings are read", () => {
  it("keeps a style typed before the stored settings came, and shows the stored voice", async () => {
    const fake = installFakeBridge();
    let answer!: () => void;
    const read = new Promise<void>((resolve) => (answer = resolve));
    const config = new Map([["tts_narrator_voice", "alloy"], ["tts_narrator_style", "沉稳"]]);
    fake.answer("list_tts_voices", () => []);
    fake.answer("get_config", async ({ key }) => {
      await read;
      return config.get(key) ?? "";
    });
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: { template: "<div />" } }] });
    const wrapper = mount(NarratorVoice, { props: { providersVersion: 0 }, global: { plugins: [ElementPlus, router] }, attachTo: document.body });
    await flushPromises();
    await wrapper.find('input[name="narrator-style"]').setValue("娓娓道来");
    answer();
    await flushPromises();
    expect((wrapper.find('input[name="narrator-style"]').element as HTMLInputElement).value).toBe("娓娓道来");
    expect(wrapper.find(".narrator-select").text() + (wrapper.find(".narrator-select input").element as HTMLInputElement).value).toContain("alloy");
    wrapper.unmount();
  });
});
