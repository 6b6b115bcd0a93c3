import { describe, expect, it } from "vitest";
import type { Job } from "@/stores/jobs";
import type { MediaTask } from "../shared/chapterStrip";
import { mergeTaskRows, shotMedia } from "./mediaTasks";

const task = (id: number, shot_id: number, kind: string, status: string, result_path: string | null = null, error: string | null = null) =>
  ({ id, shot_id, kind, status, result_path, error, updated_at: "2024-01-01 10:00:00" }) as unknown as MediaTask;

const job = (taskId: number, shotId: number, phase: string, updatedAt: number, extra: Partial<Job> = {}): Job => ({
  key: `media:${taskId}`,
  event: "media://task-progress",
  title: "图生视频",
  kind: "video",
  phase,
  current: 0,
  total: 1,
  detail: `镜头 ${shotId}`,
  lastError: "",
  running: !["done", "failed", "cancelled", "timeout"].includes(phase),
  updatedAt,
  shotId,
  taskId,
  ...extra,
});

describe("the chapter's task list", () => {
  const listed = [task(1, 10, "video", "done", "videos/1.mp4"), task(2, 11, "video", "running"), task(3, 10, "tts", "failed", null, "配音失败")];
  const shots = new Set([10, 11, 12]);

  it("keeps a listed row when the event about it is older than the listing", () => {
    const rows = mergeTaskRows(listed, [job(2, 11, "submit", 100)], shots, 200);
    expect(rows.find((r) => r.id === 2)).toMatchObject({ status: "running", live: false });
  });

  it("takes the state, error and progress text of a newer event, keeping the row's kind and file", () => {
    const rows = mergeTaskRows(
      listed,
      [job(2, 11, "running", 300, { detail: "续写第 2/3 段" }), job(1, 10, "failed", 300, { lastError: "供应商余额不足，请充值后重试" })],
      shots,
      200,
    );
    expect(rows.find((r) => r.id === 2)).toMatchObject({ status: "running", progress: "续写第 2/3 段", live: true });
    expect(rows.find((r) => r.id === 1)).toMatchObject({ status: "failed", error: "供应商余额不足，请充值后重试", resultPath: "videos/1.mp4" });
  });

  it("adds tasks only events know (resumed at start-up, started by an AI client) for this chapter's shots only", () => {
    const rows = mergeTaskRows(listed, [job(7, 12, "running", 50), job(8, 99, "running", 300), job(9, 12, "done", 300, { title: "配音", kind: "tts" })], shots, 200);
    expect(rows.map((r) => r.id)).toEqual([9, 7, 3, 2, 1]);
    expect(rows[0]).toMatchObject({ kind: "tts", status: "done" });
    expect(rows[1]).toMatchObject({ kind: "video", status: "running", progress: "" });
  });

  it("ignores jobs that are not media tasks", () => {
    const film = { ...job(0, 10, "mux", 300), key: "film", taskId: undefined };
    expect(mergeTaskRows([], [film], shots, 0)).toEqual([]);
  });

  it("gives each shot its newest finished clip and speech, its busy state and its last failure", () => {
    const rows = mergeTaskRows(
      [task(5, 10, "video", "timeout", null, "视频生成超时，可稍后在任务中心刷新或重试"), ...listed, task(6, 11, "tts", "done", "audio/6.mp3")],
      [],
      shots,
      0,
    );
    expect(shotMedia(rows, 10)).toEqual({
      clip: "videos/1.mp4",
      audio: "",
      videoBusy: false,
      audioBusy: false,
      videoError: "视频生成超时，可稍后在任务中心刷新或重试",
      audioError: "配音失败",
    });
    expect(shotMedia(rows, 11)).toMatchObject({ clip: "", audio: "audio/6.mp3", videoBusy: true, videoError: "" });
  });
});
