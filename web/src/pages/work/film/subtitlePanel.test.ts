import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import SubtitlePanel from "./SubtitlePanel.vue";
import { subtitleReadiness } from "./filmOptions";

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

describe("what 字幕与画幅 says of burning subtitles", () => {
  it.each([
    [{ burn: false, font_ready: false, filter_status: "unknown" }, "未开启烧录字幕：成片不烧字幕，不需要字体和字幕滤镜。"],
    [{ burn: true, font_ready: true, filter_status: "available" }, "字体：已就绪 · 字幕滤镜：可用"],
    [{ burn: true, font_ready: false, filter_status: "unavailable" }, "字体：未就绪 · 字幕滤镜：当前 ffmpeg 不支持字幕烧录"],
    [{ burn: true, font_ready: true, filter_status: "unknown" }, "字体：已就绪 · 字幕滤镜：未检测（还没有 ffmpeg，装好后再检测）"],
  ])("%j reads %s", (options, text) => {
    expect(subtitleReadiness(options)).toBe(text);
  });

  it("reads the options again after burning is switched on, so the checks show", async () => {
    const fake = installFakeBridge();
    let burn = false;
    fake.answer("get_film_subtitle_options", () =>
      burn ? options : { ...options, burn: false, font_ready: false, filter_status: "unknown" },
    );
    fake.answer("get_config", () => {
      throw { code: "NOT_FOUND", message: "未找到" };
    });
    fake.answer("set_config", ({ key, value }) => {
      if (key === options.burn_key) burn = value === "on";
      return null;
    });
    const wrapper = mount(SubtitlePanel, { props: { projectId: 1 }, global: { plugins: [ElementPlus] } });
    await flushPromises();
    expect(wrapper.find("#subtitle-readiness").text()).toContain("未开启烧录字幕");
    await wrapper.find("#subtitle-burn").trigger("click");
    await flushPromises();
    expect(wrapper.find("#subtitle-readiness").text()).toBe("字体：已就绪 · 字幕滤镜：可用");
    wrapper.unmount();
  });
});
