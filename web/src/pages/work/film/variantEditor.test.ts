import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import VariantEditor from "./VariantEditor.vue";

describe("a new variant", () => {
  it("shows its subtitles following the work and the global style, not an unchosen select", async () => {
    const bridge = installFakeBridge();
    bridge.answer("list_project_bgm_files", () => []);
    bridge.answer("get_film_subtitle_options", () => ({ styles: [{ value: "box", label: "底框" }] }) as never);
    const editor = mount(VariantEditor, {
      props: { projectId: 1, chapterId: 2, shots: [], variant: null, modelValue: true },
      global: { plugins: [ElementPlus] },
      attachTo: document.body,
    });
    await flushPromises();
    const shown = (name: string) => document.querySelector(`[aria-label="${name}"]`)?.closest(".el-select")?.querySelector(".el-select__selected-item:not(.is-hidden)")?.textContent?.trim();
    expect(shown("字幕烧录")).toBe("跟随作品设置");
    expect(shown("字幕样式")).toBe("跟随全局样式");
    editor.unmount();
  });
});
