import { describe, expect, it } from "vitest";
import { createJobStore, jobUpdate } from "./jobs";

describe("the job store", () => {
  it("follows a whole-book run from its first chapter to its end, keeping the failures", () => {
    const store = createJobStore();
    store.receive("ai://book-gen", { phase: "writing", current: 0, total: 3, title: "序章", error: "" });
    expect(store.jobs.get("ai://book-gen")).toMatchObject({ running: true, detail: "第 1/3 章 《序章》", current: 0, total: 3 });
    store.receive("ai://book-gen", { phase: "chapter_failed", current: 1, total: 3, title: "第二章", error: "供应商超时" });
    store.receive("ai://book-gen", { phase: "writing", current: 2, total: 3, title: "第三章", error: "" });
    expect(store.jobs.get("ai://book-gen")).toMatchObject({ running: true, lastError: "供应商超时" });
    store.receive("ai://book-gen", { phase: "ended", current: 3, total: 3, title: "", error: "1 章失败" });
    expect(store.jobs.get("ai://book-gen")).toMatchObject({ running: false, lastError: "1 章失败", current: 3 });
    expect(store.running.value).toHaveLength(0);
  });

  it("starts a job anew without the error of its last run", () => {
    const store = createJobStore();
    store.receive("ai://summary-gen", { phase: "failed", current: 0, total: 2, title: "", error: "坏了" });
    store.receive("ai://summary-gen", { phase: "writing", current: 0, total: 2, title: "甲", error: "" });
    expect(store.jobs.get("ai://summary-gen")?.lastError).toBe("");
  });

  it("keys media tasks by task and ends them on every final phase", () => {
    for (const phase of ["done", "failed", "cancelled", "timeout"]) {
      const store = createJobStore();
      store.receive("media://task-progress", { taskId: 5, shotId: 9, kind: "video", phase: "submit", resultPath: "", error: "" });
      expect(store.jobs.get("media:5")?.running).toBe(true);
      store.receive("media://task-progress", { taskId: 5, shotId: 9, kind: "video", phase, resultPath: "", error: phase === "done" ? "" : "出错" });
      expect(store.jobs.get("media:5")?.running, phase).toBe(false);
    }
  });

  it("shows a long clip's running step as what is running", () => {
    const update = jobUpdate("media://task-progress", { taskId: 1, shotId: 2, kind: "video", phase: "running", resultPath: "", error: "续写第 2/3 段" });
    expect(update).toMatchObject({ detail: "续写第 2/3 段", running: true, error: undefined });
  });

  it.each([
    ["film://progress", { phase: "mux", current: 0, total: 4 }, "合成第 1/4 镜", true],
    ["film://progress", { phase: "done", current: 4, total: 4 }, "完成", false],
    ["ffmpeg://download-progress", { phase: "extracting", message: "正在解压 ffmpeg…" }, "正在解压 ffmpeg…", true],
    ["ai://storyboard-progress", { chapterId: 3, shots: 12, done: false }, "已拆出 12 镜…", true],
    ["storyboard://image-progress", { shotId: 1, index: 2, total: 2, phase: "done", ok: true, error: "" }, "第 2/2 镜", false],
  ] as const)("%s %j reads %s", (event, payload, detail, running) => {
    expect(jobUpdate(event, payload as never)).toMatchObject({ detail, running });
  });

  it("ignores events that are not jobs", () => {
    expect(jobUpdate("ai://stream", { kind: "delta", text: "x" })).toBeNull();
    expect(jobUpdate("close-requested", null)).toBeNull();
  });
});
