import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import SubtitlePanel from "./SubtitlePanel.vue";

const options = {
  content_type: "novel",
  burn_key: "film_subtitle_burn_novel",
  burn: true,
  burn_is_default: true,
  style_key: "film_subtitle_style_novel",
  style: "default",
  styles: [{ value: "default", label: "默认" }],
  font_ready: true,
  font_rewritten: false,
  font_error: null,
  filter_status: "available",
};

describe("字幕与画幅", () => {
  // The film is made with the blurred background unless "crop" is stored, so
  // the panel shows what the film will do, as 设置 → ffmpeg does.
  it.each([
    [undefined, "模糊背景"],
    ["", "模糊背景"],
    ["blur", "模糊背景"],
    ["fill", "模糊背景"],
    [" Crop", "裁切铺满"],
  ])("with %j stored shows %s and stores the other choice as typed", async (stored, shown) => {
    const fake = installFakeBridge();
    const config = new Map<string, string>(stored === undefined ? [] : [["film_fit_mode", stored]]);
    fake.answer("get_film_subtitle_options", () => options);
    fake.answer("get_config", ({ key }) => {
      const value = config.get(key);
      if (value === undefined) throw { code: "NOT_FOUND", message: `未找到: 配置项 '${key}' 不存在` };
      return value;
    });
    fake.answer("set_config", ({ key, value }) => {
      config.set(key, value);
      return null;
    });
    const wrapper = mount(SubtitlePanel, { props: { projectId: 1 }, global: { plugins: [ElementPlus] } });
    await flushPromises();
    expect(wrapper.find("#film-fit-mode .is-active").text()).toBe(shown);
    expect(wrapper.find(".form-error").exists()).toBe(false);

    const other = shown === "模糊背景" ? "crop" : "blur";
    await wrapper.find(`#film-fit-mode input[value="${other}"]`).setValue(true);
    await flushPromises();
    expect(config.get("film_fit_mode")).toBe(other);
    wrapper.unmount();
  });
});
