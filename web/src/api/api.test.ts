import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { isProxy, reactive } from "vue";
import { invoke } from "./bridge";
import { describeFailure, errorText, settingsLinkFor } from "./errors";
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
    // The core's command table, row by row: `{"name", sync},`.
    const table = readFileSync(join(__dirname, "../../../src/commands/command_table.cpp"), "utf8");
    const rows = [...table.matchAll(/^\s*\{"([a-z0-9_]+)",\s*(sync|async)\s*\},/gm)].map((row) => [row[1], row[2]]);
    expect(rows.length).toBeGreaterThan(0);
    expect(Object.entries(commandModes)).toEqual(rows);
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
    [{ code: "INVALID_INPUT", message: "参数无效: 书名不能为空" }, "书名不能为空"],
    [{ code: "INVALID_INPUT", message: "参数无效: 该分镜还没有出图提示词，请先生成/填写" }, "该分镜还没有出图提示词，请先生成/填写"],
    ["参数无效: 请先填写 API Key 再测试", "请先填写 API Key 再测试"],
    [{ code: "NOT_FOUND", message: "未找到: 章节 3" }, "未找到: 章节 3"],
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

  it("offers 设置 → ffmpeg for a message that names one of its settings", () => {
    const error = { code: "INTERNAL", message: "下载 ffmpeg HTTP 404（可在 设置 配置 ffmpeg_download_url 换镜像）" };
    expect(settingsLinkFor(error)).toEqual({ path: "/settings/ffmpeg", label: "前往 设置 → ffmpeg" });
  });

  it("offers no link for other failures", () => {
    expect(settingsLinkFor({ code: "IO_ERROR", message: "IO 错误" })).toBeNull();
    expect(settingsLinkFor("plain text")).toBeNull();
  });
});

describe("a failure in words a person understands", () => {
  const resolve = "网络错误: 请求失败: Couldn't resolve host name —— 底层原因: Could not resolve host: api.deepseek.com";
  it.each([
    ["PROVIDER_NETWORK", resolve, "找不到供应商的服务器"],
    ["PROVIDER_NETWORK", "网络错误: 请求失败: Couldn't connect to server —— 底层原因: Failed to connect to 127.0.0.1 port 9: Connection refused", "连不上供应商的服务器"],
    ["PROVIDER_NETWORK", "网络错误: 请求失败: SSL peer certificate or SSH remote key was not OK", "安全连接失败"],
    ["PROVIDER_NETWORK", "网络错误: 流读取失败: Failure when receiving data from the peer", "连接中途断开"],
    ["PROVIDER_NETWORK", "网络错误: 模型流式响应在结束前中断，内容可能不完整", "网络出错"],
    ["PROVIDER_TIMEOUT", "请求超时: 请求失败: Timeout was reached", "请求超时"],
    ["PROVIDER_CLIENT_ERROR", "请求被拒绝（HTTP 401）: Incorrect API key provided", "供应商拒绝了 API Key（HTTP 401）"],
    ["PROVIDER_CLIENT_ERROR", "请求被拒绝（HTTP 403）: forbidden", "供应商拒绝了 API Key（HTTP 403）"],
    ["PROVIDER_CLIENT_ERROR", "请求被拒绝（HTTP 404）: model not found", "没有这个接口或模型（HTTP 404）"],
    ["PROVIDER_CLIENT_ERROR", "请求被拒绝（HTTP 402）: Insufficient Balance", "要求付费（HTTP 402）"],
    ["PROVIDER_CLIENT_ERROR", "请求被拒绝（HTTP 400）: invalid temperature", "拒绝了这次请求（HTTP 400）"],
    ["PROVIDER_RATE_LIMITED", "供应商限流（HTTP 429）: Rate limit reached", "供应商限流（HTTP 429）"],
    ["PROVIDER_SERVER_ERROR", "供应商服务端错误（HTTP 502）: Bad Gateway", "服务器出错（HTTP 502）"],
    ["PROVIDER_DECODE_ERROR", "响应解析失败: expected value at line 1", "看不懂供应商的回答"],
    // A media vendor's failure comes as an internal error with the network library's words.
    ["INTERNAL", "出图请求失败: 连接失败(端点不可达/DNS/TLS): Couldn't resolve host name", "找不到供应商的服务器"],
  ])("%s %s leads with %s and keeps the text as it came", (code, message, sentence) => {
    const view = describeFailure({ code, message });
    expect(view.text).toContain(sentence);
    // No English words beyond names such as HTTP and API Key.
    expect(view.text).not.toMatch(/[A-Za-z]{5,}/);
    expect(view.detail).toBe(message);
    expect(errorText({ code, message })).toBe(`${view.text}（原文：${message}）`);
  });

  it("reads a job's failure text, which comes without its code, by the label in front", () => {
    expect(describeFailure(resolve)).toEqual({ text: describeFailure({ code: "PROVIDER_NETWORK", message: resolve }).text, detail: resolve });
    expect(describeFailure("请求被拒绝（HTTP 401）: bad key").text).toContain("API Key");
  });

  it("leads a film's failure with the core's sentence and keeps the tool's lines under it", () => {
    const shot = "镜头 2（分镜 id 7）的视频「a.mp4」无法读取：文件中途损坏或被截断，请重新导入或重新生成这一镜的视频后再合成";
    const tool = "ffmpeg 处理失败:\n[mov,mp4] moov atom not found\nclip.mp4: Invalid data found when processing input";
    expect(describeFailure({ code: "INTERNAL", message: `${shot}\n${tool}` })).toEqual({ text: shot, detail: tool });
    const full = "磁盘空间已满，成片没有写完：请清理磁盘、留出足够的空间后重新合成。";
    expect(describeFailure(`${full}\n数据库错误: database or disk is full`)).toEqual({ text: full, detail: "数据库错误: database or disk is full" });
    // Lines that are not a tool's stay one text.
    expect(describeFailure({ code: "INTERNAL", message: "第一行\n第二行" })).toEqual({ text: "第一行\n第二行", detail: "" });
  });

  it("leads with the context-window hint of a refused long request and keeps the vendor's text", () => {
    const message = "请求被拒绝（HTTP 400）: 上下文超出模型窗口：作品设定 / 前文 / 章纲加起来超过了这个模型能接受的长度。建议换更大窗口的模型，或精简设定集后重试。\n原始错误：maximum context length is 8192 tokens";
    expect(describeFailure({ code: "PROVIDER_CLIENT_ERROR", message })).toEqual({
      text: "上下文超出模型窗口：作品设定 / 前文 / 章纲加起来超过了这个模型能接受的长度。建议换更大窗口的模型，或精简设定集后重试。",
      detail: "maximum context length is 8192 tokens",
    });
  });

  it.each([
    ["下载 ffmpeg 失败: 只接受 https 下载地址（http://m.test/f.tar.xz），请在 设置 修改 ffmpeg_download_url", "下载 ffmpeg 失败: 只接受 https 下载地址（http://m.test/f.tar.xz），请在 设置 → ffmpeg 修改「下载地址（镜像）」"],
    ["下载 ffmpeg 校验文件 HTTP 404（未安装；可在 设置 配置 ffmpeg_download_sha256 填写压缩包的 SHA-256）", "下载 ffmpeg 校验文件 HTTP 404（未安装；可在 设置 → ffmpeg 配置「压缩包 SHA-256」填写压缩包的 SHA-256）"],
    ["下载 ffmpeg HTTP 503（可在 设置 配置 ffmpeg_download_url 换镜像）", "下载 ffmpeg HTTP 503（可在 设置 → ffmpeg 配置「下载地址（镜像）」换镜像）"],
  ])("names the field of a setting key: %s", (message, shown) => {
    expect(describeFailure({ code: "INTERNAL", message })).toEqual({ text: shown, detail: "" });
  });

  it("leaves Chinese failures of other kinds as they are", () => {
    expect(describeFailure({ code: "IO_ERROR", message: "IO 错误: 磁盘已满" })).toEqual({ text: "IO 错误: 磁盘已满", detail: "" });
    expect(describeFailure({ code: "CANCELLED", message: "已取消" })).toEqual({ text: "已取消", detail: "" });
  });
});
