import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { jobStore } from "@/stores/jobs";
import { installFakeBridge } from "@/test/fakeBridge";
import FfmpegTab from "./FfmpegTab.vue";
import { ffmpegStatusText, mirrorUrlProblem, sha256Problem } from "./ffmpeg";

describe("ffmpeg words", () => {
  it.each([
    [{ installed: false, path: "", source: "none" }, "未安装 ffmpeg"],
    [{ installed: true, path: "/d/bin/ffmpeg", source: "bundled" }, "已就绪：使用下载到数据目录的 ffmpeg"],
    [{ installed: true, path: "ffmpeg", source: "system" }, "已就绪：使用系统里安装的 ffmpeg"],
  ])("%j reads %s", (status, text) => {
    expect(ffmpegStatusText(status)).toBe(text);
  });
});

describe("the download's own rule for a mirror address and a checksum", () => {
  it.each([
    ["", true],
    ["  ", true],
    ["https://mirror.example/ff.tar.xz", true],
    ["HTTPS://Mirror.Example/ff.zip", true],
    ["http://127.0.0.1:8080/ff.tar.xz", true],
    ["http://localhost/ff.tar.xz", true],
    ["http://[::1]:9000/ff.tar.xz", true],
    ["http://user@127.0.0.2/ff.tar.xz", true],
    ["http://mirror.example/ff.tar.xz", false],
    ["http://localhost.evil.example/ff.tar.xz", false],
    ["http://evil.example/?to=127.0.0.1", false],
    ["http://127.0.0.1.evil.example/ff.tar.xz", false],
    ["http://127.evil.example/ff.tar.xz", false],
    ["ftp://mirror.example/ff.tar.xz", false],
    ["mirror.example/ff.tar.xz", false],
  ])("%s is accepted: %s", (url, accepted) => {
    expect(mirrorUrlProblem(url) === "").toBe(accepted);
  });

  it.each([
    ["", true],
    ["a".repeat(64), true],
    [` ${"AB12".repeat(16)} `, true],
    ["a".repeat(63), false],
    ["g".repeat(64), false],
  ])("SHA-256 %s is accepted: %s", (digest, accepted) => {
    expect(sha256Problem(digest) === "").toBe(accepted);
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

    // An http mirror the download would refuse is told as it is typed, and not stored.
    await wrapper.find("#ffmpeg-mirror-url").setValue("http://mirror.example/ff.tar.xz");
    expect(wrapper.find("#ffmpeg-mirror-problem").text()).toContain("只接受 https://");
    expect(wrapper.find("#ffmpeg-mirror-save").attributes("disabled")).toBeDefined();
    await wrapper.find(".ffmpeg-mirror").trigger("submit");
    await flushPromises();
    expect(config.has("ffmpeg_download_url")).toBe(false);

    // The checksum the download reads has its own field.
    await wrapper.find("#ffmpeg-sha256").setValue("xyz");
    expect(wrapper.find("#ffmpeg-sha256-problem").exists()).toBe(true);
    await wrapper.find("#ffmpeg-sha256").setValue(` ${"AB".repeat(32)} `);
    expect(wrapper.find("#ffmpeg-sha256-problem").exists()).toBe(false);
    await wrapper.find(".ffmpeg-sha").trigger("submit");
    await flushPromises();
    expect(config.get("ffmpeg_download_sha256")).toBe("ab".repeat(32));
    await wrapper.find("#ffmpeg-sha256-reset").trigger("click");
    await flushPromises();
    expect(config.has("ffmpeg_download_sha256")).toBe(false);

    await wrapper.find('[data-fit="blur"] input').setValue(true);
    await flushPromises();
    expect(config.get("film_fit_mode")).toBe("blur");
    jobStore.forget("ffmpeg");
  });

  it("keeps what the person typed while the stored settings were read, and fills the fields left alone", async () => {
    const fake = installFakeBridge();
    let answerConfig!: () => void;
    const read = new Promise<void>((resolve) => (answerConfig = resolve));
    const stored = new Map([["ffmpeg_download_url", "https://stored.example/ff.tar.xz"], ["ffmpeg_download_sha256", "cd".repeat(32)]]);
    fake.answer("ffmpeg_status", () => ({ installed: true, path: "ffmpeg", source: "system" }));
    fake.answer("get_config", async ({ key }) => {
      await read;
      const value = stored.get(key);
      if (value === undefined) throw { code: "NOT_FOUND", message: `未找到: 配置项 '${key}' 不存在` };
      return value;
    });
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: { template: "<div />" } }] });
    const wrapper = mount(FfmpegTab, { global: { plugins: [ElementPlus, router] } });
    await flushPromises();
    await wrapper.find("#ffmpeg-mirror-url").setValue("http://mirror.example/ff.tar.xz");
    answerConfig();
    await flushPromises();
    expect((wrapper.find("#ffmpeg-mirror-url").element as HTMLInputElement).value).toBe("http://mirror.example/ff.tar.xz");
    expect(wrapper.find("#ffmpeg-mirror-problem").exists()).toBe(true);
    expect((wrapper.find("#ffmpeg-sha256").element as HTMLInputElement).value).toBe("cd".repeat(32));
    expect(wrapper.text()).toContain("当前：自定义地址");
  });
});
