import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it, vi } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import type { UpdaterSnapshot } from "@/api/events";
import { lastIdleCheck, updaterSnapshot } from "@/stores/updater";
import { installFakeBridge } from "@/test/fakeBridge";
import UpdatesTab from "./UpdatesTab.vue";
import { actionsFor, bytesText, downloadPercent, probeText, speedText } from "./updates";

vi.mock("@/ui/confirm", () => ({ confirmDanger: vi.fn(async () => true) }));

describe("what each updater phase allows", () => {
  it.each([
    ["idle", { check: true, start: "", pause: false, install: false, cancel: false }],
    ["checking", { check: false, start: "", pause: false, install: false, cancel: false }],
    ["available", { check: true, start: "下载更新", pause: false, install: false, cancel: false }],
    ["downloading", { check: false, start: "", pause: true, install: false, cancel: true }],
    ["paused", { check: false, start: "继续下载", pause: false, install: false, cancel: true }],
    ["verifying", { check: false, start: "", pause: false, install: false, cancel: false }],
    ["ready", { check: false, start: "", pause: false, install: true, cancel: false }],
    ["installing", { check: false, start: "", pause: false, install: false, cancel: false }],
    ["error", { check: true, start: "重新下载", pause: false, install: false, cancel: true }],
  ])("%s", (phase, allowed) => {
    expect(actionsFor(phase)).toMatchObject(allowed);
  });
});

describe("updater figures", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [52428800, "50.0 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(bytesText(bytes)).toBe(text);
  });

  it("shows speed only while there is one, and no share without a known size", () => {
    expect(speedText(0)).toBe("");
    expect(speedText(2048)).toBe("2.0 KB/s");
    expect(downloadPercent({ phase: "downloading", version: "1.3.0", downloaded: 10, total: 0 })).toBeNull();
    expect(downloadPercent({ phase: "paused", version: "1.3.0", downloaded: 250, total: 200 })).toBe(100);
  });

  it.each([
    [{ index: 0, available: true, reason: null }, "可用"],
    [{ index: 1, available: false, reason: "HTTP 404" }, "不可用：HTTP 404"],
    [{ index: 2, available: null, reason: "连接超时" }, "无法判断：连接超时"],
  ])("probe %j reads %s", (probe, text) => {
    expect(probeText(probe)).toBe(text);
  });
});

describe("the updates tab", () => {
  it("follows the updater's state, pauses a download, probes sources and shows a failure's plain text", async () => {
    const fake = installFakeBridge();
    const base: UpdaterSnapshot = {
      phase: "downloading", version: "1.3.0", body: "修复了若干问题", downloaded: 1048576, total: 4194304, speed: 524288,
      source: "GitHub", sourceIndex: 0, notice: "GitHub 下载太慢，已切换到 Gitee", error: null,
      failures: [{ source: "GitHub", reason: "连接被重置" }], restored: false,
    };
    updaterSnapshot.value = base;
    fake.answer("updater_sources", () => [
      { index: 0, name: "GitHub", url: "https://github.com/x/quarnelle.tar.gz" },
      { index: 1, name: "Gitee", url: "https://gitee.com/x/quarnelle.tar.gz" },
    ]);
    fake.answer("updater_probe_sources", () => [
      { index: 0, available: true, reason: null },
      { index: 1, available: false, reason: "HTTP 404" },
    ]);
    fake.answer("updater_pause", () => base);
    fake.answer("updater_start_with", () => {
      throw "还没有检查到新版本";
    });
    fake.answer("get_system_info", () => ({ os: "linux", arch: "x86_64", app_version: "1.2.0", data_dir: "/home/me/.local/share/com.quarnelle.app" }));
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: { template: "<div />" } }] });
    const wrapper = mount(UpdatesTab, { global: { plugins: [ElementPlus, router] } });
    await flushPromises();

    expect(wrapper.find("#update-phase").text()).toBe("正在下载新版本 1.3.0");
    expect(wrapper.find("#update-bytes").text()).toBe("1.0 MB / 4.0 MB");
    expect(wrapper.find("#update-notice-line").text()).toBe("GitHub 下载太慢，已切换到 Gitee");
    expect(wrapper.find("#update-failures").text()).toBe("GitHub：连接被重置");
    expect(wrapper.find("#update-body").text()).toBe("修复了若干问题");
    expect(wrapper.find("#about-version").text()).toBe("1.2.0");
    await wrapper.find("#update-pause").trigger("click");
    await flushPromises();
    expect(fake.calls.some((c) => c.cmd === "updater_pause")).toBe(true);

    // The next event moves the page on.
    updaterSnapshot.value = { ...base, phase: "paused", speed: 0 };
    await flushPromises();
    expect(wrapper.find("#update-pause").exists()).toBe(false);
    expect(wrapper.find("#update-start").text()).toBe("继续下载");

    await wrapper.find("#update-probe").trigger("click");
    await flushPromises();
    expect(wrapper.find("#update-sources").text()).toContain("不可用：HTTP 404");
    const fromGitee = wrapper.findAll("#update-sources .el-button")[1]!;
    await fromGitee.trigger("click");
    await flushPromises();
    expect(fake.calls.find((c) => c.cmd === "updater_start_with")?.args).toEqual({ sourceIndex: 1, restart: false });
    expect(wrapper.find(".command-error").text()).toBe("还没有检查到新版本");
    updaterSnapshot.value = null;
  });

  it.each([
    ["a build without an update address", false, "这个版本没有配置更新地址，不能在应用内检查更新。"],
    ["a check that found nothing newer", true, "已检查：当前已是最新版本。"],
  ])("says after 检查更新 on %s what it found, in the one line of the state", async (_, reportsChecking, note) => {
    const fake = installFakeBridge();
    const idle = { phase: "idle", version: null, body: null, downloaded: 0, total: 0, speed: 0, source: null, sourceIndex: null, notice: null, error: null, failures: [], restored: false };
    updaterSnapshot.value = idle;
    fake.answer("updater_check", () => {
      if (reportsChecking) {
        updaterSnapshot.value = { ...idle, phase: "checking" };
        updaterSnapshot.value = idle;
      }
      return idle;
    });
    fake.answer("updater_sources", () => {
      throw "还没有检查到新版本";
    });
    fake.answer("get_system_info", () => ({ os: "linux", arch: "x86_64", app_version: "1.2.0", data_dir: "/d" }));
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: { template: "<div />" } }] });
    const wrapper = mount(UpdatesTab, { global: { plugins: [ElementPlus, router] } });
    await flushPromises();
    expect(wrapper.find("#update-phase").text()).toBe("还没有检查更新");
    await wrapper.find("#update-check").trigger("click");
    await flushPromises();
    expect(wrapper.find("#update-phase").text()).toBe(note);
    // Nothing else on the tab says how the check went.
    expect(wrapper.find(".update-panel").text().match(/最新版本|更新地址|还没有检查/g)).toHaveLength(1);
    updaterSnapshot.value = null;
    lastIdleCheck.value = null;
  });
});
