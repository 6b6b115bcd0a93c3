import { describe, expect, it } from "vitest";
import { createJobStore, jobProgress, jobUpdate } from "./jobs";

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

  it("ends a film job that failed after its last step, in the bar and in the running count", () => {
    const store = createJobStore();
    store.receive("film://progress", { phase: "concat", current: 2, total: 2 });
    expect(store.running.value.map((job) => job.key)).toEqual(["film"]);
    store.receive("film://progress", { phase: "failed", current: 0, total: 0 });
    const job = store.jobs.get("film")!;
    expect(job.running).toBe(false);
    expect(job.lastError).not.toBe("");
    expect(jobProgress(job)).toMatchObject({ percent: 0 });
    expect(store.running.value).toEqual([]);
    // The next render starts clean.
    store.receive("film://progress", { phase: "mux", current: 0, total: 2 });
    expect(store.jobs.get("film")).toMatchObject({ running: true, lastError: "" });
  });

  it("shows a long clip's running step as what is running", () => {
    const update = jobUpdate("media://task-progress", { taskId: 1, shotId: 2, kind: "video", phase: "running", resultPath: "", error: "续写第 2/3 段" });
    expect(update).toMatchObject({ detail: "续写第 2/3 段", running: true, error: undefined });
  });

  it.each([
    ["film://progress", { phase: "mux", current: 0, total: 4 }, "合成第 1/4 镜", true],
    ["film://progress", { phase: "done", current: 4, total: 4 }, "完成", false],
    ["film://progress", { phase: "failed", current: 0, total: 0 }, "合成失败", false],
    ["film://progress", { phase: "queued", current: 3, total: 0 }, "排队中（第 3 位）", true],
    ["film://variant-progress", { variantId: 2, taskId: 9, phase: "queued", current: 1, total: 0 }, "排队中（第 1 位）", true],
    ["ffmpeg://download-progress", { phase: "extracting", message: "正在解压 ffmpeg…" }, "正在解压 ffmpeg…", true],
    ["ai://storyboard-progress", { chapterId: 3, shots: 12, done: false }, "已拆出 12 镜…", true],
    ["storyboard://image-progress", { shotId: 1, index: 2, total: 2, phase: "done", ok: true, error: "" }, "已完成 2/2 镜", false],
  ] as const)("%s %j reads %s", (event, payload, detail, running) => {
    expect(jobUpdate(event, payload as never)).toMatchObject({ detail, running });
  });

  it("says of a picture batch what its bar shows: the shots done, and which one is being drawn", () => {
    const store = createJobStore();
    store.receive("storyboard://image-progress", { shotId: 7, index: 2, total: 3, phase: "start", ok: true, error: "" });
    const job = store.jobs.get("chapter-images")!;
    expect(job.detail).toBe("已完成 1/3 镜，正在出第 2 镜");
    expect(jobProgress(job).percent).toBe(33);
    store.receive("storyboard://image-progress", { shotId: 7, index: 2, total: 3, phase: "done", ok: true, error: "" });
    expect(store.jobs.get("chapter-images")!.detail).toBe("已完成 2/3 镜");
    expect(jobProgress(store.jobs.get("chapter-images")!).percent).toBe(67);
  });

  it.each([
    ["a share of a known total", { current: 1, total: 4, running: true, lastError: "" }, { percent: 25, indeterminate: false, showText: true }],
    ["a moving bar without a figure while the total is unknown", { current: 2, total: 0, running: true, lastError: "" }, { percent: 100, indeterminate: true, showText: false }],
    ["a full bar once it ended well", { current: 5, total: 0, running: false, lastError: "" }, { percent: 100, indeterminate: false, showText: false }],
    ["an empty bar once it failed", { current: 5, total: 0, running: false, lastError: "坏了" }, { percent: 0, indeterminate: false, showText: false }],
  ])("a job's bar shows %s", (_, job, progress) => {
    expect(jobProgress(job)).toEqual(progress);
  });

  it("counts a picture batch as one job, not its pictures beside it", () => {
    const store = createJobStore();
    store.receive("storyboard://image-progress", { shotId: 7, index: 1, total: 3, phase: "start", ok: true, error: "" });
    store.receive("media://task-progress", { taskId: 40, shotId: 7, kind: "image", phase: "running", resultPath: "", error: "" });
    expect(store.running.value.map((job) => job.key)).toEqual(["chapter-images"]);
    // A picture of another shot, or a clip, is a job of its own.
    store.receive("media://task-progress", { taskId: 41, shotId: 8, kind: "image", phase: "running", resultPath: "", error: "" });
    store.receive("media://task-progress", { taskId: 42, shotId: 7, kind: "video", phase: "running", resultPath: "", error: "" });
    expect(store.running.value.map((job) => job.key)).toEqual(["chapter-images", "media:41", "media:42"]);
  });

  it("ignores events that are not jobs", () => {
    expect(jobUpdate("ai://stream", { kind: "delta", text: "x" })).toBeNull();
    expect(jobUpdate("close-requested", null)).toBeNull();
  });
});
