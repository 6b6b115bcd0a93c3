import { describe, expect, it } from "vitest";
import { createJobStore } from "@/stores/jobs";
import type { ImageProgress } from "@/api/events";
import { chapterBatchKey, chapterBatchOutcome, endChapterBatch } from "./pictureJobs";

const progress = (index: number, phase: "start" | "done"): ImageProgress => ({ shotId: 10 + index, index, total: 6, phase, ok: true, error: "" });

describe("the end of a chapter picture batch", () => {
  it("ends a batch stopped halfway, whose last event still says it runs, and keeps how far it got", () => {
    const store = createJobStore();
    store.receive("storyboard://image-progress", progress(1, "start"));
    store.receive("storyboard://image-progress", progress(1, "done"));
    store.receive("storyboard://image-progress", progress(2, "start"));
    expect(endChapterBatch(store)).toBe(true);
    expect(store.jobs.get(chapterBatchKey)).toMatchObject({ running: false, phase: "stopped", current: 1, total: 6, shotId: 12 });
    expect(store.running.value).toHaveLength(0);
  });

  it("leaves a batch that went through to its last shot, and one never started, as they are", () => {
    const store = createJobStore();
    expect(endChapterBatch(store)).toBe(false);
    store.receive("storyboard://image-progress", { ...progress(6, "done"), ok: false, error: "生图失败" });
    expect(endChapterBatch(store)).toBe(false);
    expect(store.jobs.get(chapterBatchKey)).toMatchObject({ running: false, phase: "done", lastError: "生图失败" });
  });

  it.each([
    [["done", "done", "failed", "pending"], 0, "本章 4 镜中已出图 2 镜"],
    [["done", "done"], 1, "本章 2 镜中已出图 2 镜，保留了 1 镜自己上传的图"],
  ])("an answer with shots %j and %i kept reads %s", (statuses, skipped, text) => {
    expect(chapterBatchOutcome(statuses.map((status) => ({ status })), skipped)).toBe(text);
  });
});
