import { beforeEach, describe, expect, it } from "vitest";
import { isProxy, reactive } from "vue";
import { invoke } from "./bridge";
import { errorText, settingsLinkFor } from "./errors";
import { listen } from "./events";
import { commandModes } from "./generated/catalogue";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";

describe("the typed command layer", () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
  });

  it("sends the command's name and its arguments as given, and an empty object for none", async () => {
    fake.answer("save_chapter_content", () => ({}) as never);
    fake.answer("list_provider_presets", () => []);
    await invoke("save_chapter_content", { id: 7, content: "正文" });
    await invoke("list_provider_presets");
    expect(fake.calls).toEqual([
      { cmd: "save_chapter_content", args: { id: 7, content: "正文" } },
      { cmd: "list_provider_presets", args: {} },
    ]);
  });

  it("sends a page's reactive objects as plain JSON", async () => {
    fake.answer("save_storyboard_from_draft", () => ({}) as never);
    const drafts = reactive([{ scene: "雨夜", characters: ["阿青"] }]);
    await invoke("save_storyboard_from_draft", { projectId: 1, chapterId: 2, drafts: drafts as never } as never);
    const sent = fake.calls[0].args as { drafts: unknown };
    expect(isProxy(sent.drafts)).toBe(false);
    expect(sent.drafts).toEqual([{ scene: "雨夜", characters: ["阿青"] }]);
  });

  it("rejects with the command's own error value", async () => {
    fake.answer("get_config", () => {
      throw { code: "NOT_FOUND", message: "未找到: 配置项 'x' 不存在" };
    });
    await expect(invoke("get_config", { key: "x" })).rejects.toEqual({ code: "NOT_FOUND", message: "未找到: 配置项 'x' 不存在" });
  });

  it("knows every command of the registry with its mode", () => {
    expect(Object.keys(commandModes)).toHaveLength(239);
    expect(commandModes.save_chapter_content).toBe("sync");
    expect(commandModes.test_provider_connection).toBe("async");
  });

  it("delivers events to their listeners until they stop listening", () => {
    const seen: string[] = [];
    const stop = listen("ai://stream", (payload) => seen.push(`${payload.kind}:${payload.text}`));
    fake.emit("ai://stream", { kind: "delta", text: "夜" });
    fake.emit("ai://outline-stream", { kind: "delta", text: "别的" });
    stop();
    fake.emit("ai://stream", { kind: "done", text: "" });
    expect(seen).toEqual(["delta:夜"]);
  });
});

describe("error texts", () => {
  it.each([
    [{ code: "INVALID_INPUT", message: "参数无效: 书名不能为空" }, "参数无效: 书名不能为空"],
    ["invalid args `key` for command `get_config`: bad", "invalid args `key` for command `get_config`: bad"],
    [new Error("command bridge unavailable"), "command bridge unavailable"],
    [42, "42"],
  ])("%j is shown as %s", (error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it.each([
    [{ code: "PROVIDER_NOT_CONFIGURED", message: "尚未配置视频供应商，请在 设置 → 视频 添加并启用", kind: "video" }, "/settings/video", "前往 设置 → 视频"],
    [{ code: "PROVIDER_NOT_CONFIGURED", message: "尚未配置聊天 AI 供应商", kind: "chat" }, "/settings/chat", "前往 设置 → 聊天"],
    [{ code: "PROVIDER_NOT_CONFIGURED", message: "尚未配置配音供应商", kind: "tts" }, "/settings/tts", "前往 设置 → 配音"],
    [{ code: "VOICE_NOT_CONFIGURED", message: "以下出场角色未在设定集配置音色" }, "/settings/tts", "前往 设置 → 配音"],
  ])("%j leads to its settings tab", (error, path, label) => {
    expect(settingsLinkFor(error)).toEqual({ path, label });
  });

  it("offers no link for other failures", () => {
    expect(settingsLinkFor({ code: "IO_ERROR", message: "IO 错误" })).toBeNull();
    expect(settingsLinkFor("plain text")).toBeNull();
  });
});
