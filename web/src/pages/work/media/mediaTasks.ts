// The task list of a chapter (任务中心): the rows the core listed, brought up
// to date by the progress events that came after the listing, plus the tasks
// that so far only events know (just submitted, resumed at start-up, started
// by an AI client). What each shot currently plays follows from the rows.
import type { Job } from "@/stores/jobs";
import type { MediaTask } from "../shared/chapterStrip";

export interface TaskRow {
  id: number;
  shotId: number;
  kind: string;
  status: string;
  error: string;
  // Progress text of a running task ("续写第 2/3 段").
  progress: string;
  resultPath: string;
  updatedAt: string;
  live: boolean;
}

export const taskStatusLabels: Record<string, string> = {
  pending: "排队中",
  submit: "已提交",
  running: "生成中",
  done: "完成",
  failed: "失败",
  timeout: "超时",
  cancelled: "已取消",
};

export const taskKindLabels: Record<string, string> = { video: "视频", tts: "配音", image: "出图" };

const activeStatuses = new Set(["pending", "submit", "running"]);

export function isActiveStatus(status: string): boolean {
  return activeStatuses.has(status);
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// `listedAt`: when the listing was answered; an event received after it is
// newer than the row.
export function mergeTaskRows(listed: MediaTask[], jobs: Iterable<Job>, shotIds: ReadonlySet<number>, listedAt: number): TaskRow[] {
  const rows = new Map<number, TaskRow>();
  for (const task of listed) {
    rows.set(task.id, {
      id: task.id,
      shotId: task.shot_id,
      kind: task.kind,
      status: task.status,
      error: text(task.error),
      progress: "",
      resultPath: text(task.result_path),
      updatedAt: task.updated_at,
      live: false,
    });
  }
  for (const job of jobs) {
    if (!job.key.startsWith("media:") || job.taskId === undefined || job.shotId === undefined) continue;
    if (!shotIds.has(job.shotId)) continue;
    const row = rows.get(job.taskId);
    if (row && job.updatedAt < listedAt) continue;
    const progress = job.running && job.detail !== `镜头 ${job.shotId}` ? job.detail : "";
    rows.set(job.taskId, {
      id: job.taskId,
      shotId: job.shotId,
      kind: row?.kind ?? job.kind ?? "",
      status: job.phase,
      error: job.lastError || (job.running ? "" : row?.error ?? ""),
      progress,
      resultPath: row?.resultPath ?? "",
      updatedAt: row?.updatedAt ?? "",
      live: true,
    });
  }
  return [...rows.values()].sort((a, b) => b.id - a.id);
}

export interface ShotMedia {
  clip: string;
  audio: string;
  videoBusy: boolean;
  audioBusy: boolean;
  // The newest video or speech task's failure, while nothing newer succeeded.
  videoError: string;
  audioError: string;
}

// Per shot: the newest finished clip and speech, and whether a task of
// either kind is still under way.
export function shotMedia(rows: TaskRow[], shotId: number): ShotMedia {
  const mine = rows.filter((row) => row.shotId === shotId);
  const newest = (kind: string) => mine.find((row) => row.kind === kind);
  const file = (kind: string) => mine.find((row) => row.kind === kind && row.status === "done" && row.resultPath !== "")?.resultPath ?? "";
  const failure = (kind: string) => {
    const row = newest(kind);
    return row && (row.status === "failed" || row.status === "timeout") ? row.error : "";
  };
  return {
    clip: file("video"),
    audio: file("tts"),
    videoBusy: mine.some((row) => row.kind === "video" && isActiveStatus(row.status)),
    audioBusy: mine.some((row) => row.kind === "tts" && isActiveStatus(row.status)),
    videoError: failure("video"),
    audioError: failure("tts"),
  };
}
