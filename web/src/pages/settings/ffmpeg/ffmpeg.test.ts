import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { jobStore } from "@/app/jobs";
import { installFakeBridge } from "@/test/fakeBridge";
import FfmpegTab from "./FfmpegTab.vue";
import { ffmpegStatusText } from "./ffmpeg";

describe("ffmpeg words", () => {
  it.each([
    [{ installed: false, path: "", source: "none" }, "未安装 ffmpeg"],
    [{ installed: true, path: "/d/bin/ffmpeg", source: "bundled" }, "已就绪：使用下载到数据目录的 ffmpeg"],
    [{ installed: true, path: "ffmpeg", source: "system" }, "已就绪：使用系统里安装的 ffmpeg"],
  ])("%j reads %s", (status, text) => {
    expect(ffmpegStatusText(status)).toBe(text);
  });
});

describe("the ffmpeg tab", () => {
  it("downloads through ensure_ffmpeg, shows a failure that sent no event, and stores mirror and fit", async () => {
    const fake = installFakeBridge();
    const config = new Map<string, string>([["film_fit_mode", "Crop"]]);
    let installed = false;
    let failNext = true;
    fake.answer("ffmpeg_status", () => (installed ? { installed: true, path: "/d/bin/ffmpeg", source: "bundled" } : { installed: false, path: "", source: "none" }));
    fake.answer("ensure_ffmpeg", () => {
      if (failNext) {
        failNext = false;
        throw { code: "INTERNAL", message: "下载 ffmpeg 失败: 连接超时" };
      }
      jobStore.receive("ffmpeg://download-progress", { phase: "done", message: "ffmpeg 已就绪" });
      installed = true;
      return "/d/bin/ffmpeg";
    });
    fake.answer("get_config", ({ key }) => {
      const value = config.get(key);
      if (value === undefined) throw { code: "NOT_FOUND", message: `未找到: 配置项 '${key}' 不存在` };
      return value;
    });
    fake.answer("set_config", ({ key, value }) => {
      config.set(key, value);
      return null;
    });
    fake.answer("delete_config", ({ key }) => {
      if (!config.delete(key)) throw { code: "NOT_FOUND", message: `未找到: 配置项 '${key}' 不存在` };
      return null;
    });
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: { template: "<div />" } }] });
    const wrapper = mount(FfmpegTab, { global: { plugins: [ElementPlus, router] } });
    await flushPromises();
    expect(wrapper.find("#ffmpeg-status-text").text()).toBe("未安装 ffmpeg");
    expect((wrapper.find('[data-fit="crop"] input').element as HTMLInputElement).checked).toBe(true);

    await wrapper.find("#ffmpeg-download").trigger("click");
    await flushPromises();
    expect(wrapper.text()).toContain("下载 ffmpeg 失败: 连接超时");
    await wrapper.find("#ffmpeg-download").trigger("click");
    await flushPromises();
    expect(wrapper.find("#ffmpeg-status-text").text()).toBe("已就绪：使用下载到数据目录的 ffmpeg");
    expect(wrapper.find("#ffmpeg-path").text()).toBe("/d/bin/ffmpeg");
    expect(wrapper.find(".long-job-detail").text()).toBe("ffmpeg 已就绪");
    expect(wrapper.text()).not.toContain("连接超时");
    expect(wrapper.find("#ffmpeg-download").exists()).toBe(false);

    await wrapper.find("#ffmpeg-mirror-url").setValue("https://mirror.example/ff.tar.xz");
    await wrapper.find(".ffmpeg-mirror").trigger("submit");
    await flushPromises();
    expect(config.get("ffmpeg_download_url")).toBe("https://mirror.example/ff.tar.xz");
    await wrapper.find("#ffmpeg-mirror-reset").trigger("click");
    await flushPromises();
    expect(config.has("ffmpeg_download_url")).toBe(false);
    expect((wrapper.find("#ffmpeg-mirror-url").element as HTMLInputElement).value).toBe("");

    await wrapper.find('[data-fit="blur"] input').setValue(true);
    await flushPromises();
    expect(config.get("film_fit_mode")).toBe("blur");
    jobStore.forget("ffmpeg");
  });
});
