import { describe, expect, it } from "vitest";
import { isDark } from "./theme";
import { noticeText } from "./updateNotice";

describe("frame texts", () => {
  it.each([
    ["system", true, true],
    ["system", false, false],
    ["light", true, false],
    ["dark", false, true],
  ])("theme %s with a dark desktop %s is dark: %s", (theme, desktop, dark) => {
    expect(isDark(theme, desktop)).toBe(dark);
  });

  it.each([
    [{ phase: "downloading", version: "1.3.0", downloaded: 50, total: 200, error: null }, "正在下载更新 25%"],
    [{ phase: "paused", version: "1.3.0", downloaded: 300, total: 200, error: null }, "更新下载已暂停 100%"],
    [{ phase: "ready", version: "1.3.0", downloaded: 0, total: 0, error: null }, "新版本 1.3.0 已下载完成"],
    [{ phase: "error", version: null, downloaded: 0, total: 0, error: "校验失败" }, "更新失败：校验失败"],
    [{ phase: "idle", version: null, downloaded: 0, total: 0, error: null }, ""],
  ])("update notice for %j reads %s", (state, text) => {
    expect(noticeText(state as never)).toBe(text);
  });
});
