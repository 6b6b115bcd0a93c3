// The app-wide job store: it listens to every progress event from start-up on,
// so long work outlives page switches, and work started elsewhere (start-up
// resumption, AI clients) shows too. Pages read jobs from here.
import { computed, reactive } from "vue";
import type {
  BookGenProgress,
  EventName,
  EventPayloads,
  FfmpegProgress,
  FilmProgress,
  ImageProgress,
  MediaProgress,
  StoryboardProgress,
  VariantProgress,
} from "@/api/events";
import { listen } from "@/api/events";

export interface Job {
  key: string;
  event: EventName;
  title: string;
  phase: string;
  current: number;
  total: number;
  // What is running now ("第 3/10 章 《…》"), or the last message.
  detail: string;
  // The last error reported by the job (it may go on after one).
  lastError: string;
  running: boolean;
  updatedAt: number;
  shotId?: number;
  taskId?: number;
  // What the job makes, where its events say it: a media task's kind
  // ("image", "video", "tts"); "image" for the chapter picture batch, whose
  // events are pictures only.
  kind?: string;
}

type Update = Omit<Job, "updatedAt" | "lastError"> & { error?: string };

const bookTitles: Partial<Record<EventName, string>> = {
  "ai://book-gen": "全本生成",
  "ai://summary-gen": "批量摘要",
  "ai://chapter-candidates": "多候选",
};

const mediaTitles: Record<string, string> = { image: "出图", video: "图生视频", tts: "配音" };

function bookUpdate(event: EventName, p: BookGenProgress): Update {
  const finished = ["failed", "cancelled", "ended"].includes(p.phase);
  const detail =
    p.phase === "writing" && p.total > 0 ? `第 ${p.current + 1}/${p.total} 章${p.title ? ` 《${p.title}》` : ""}` : p.title;
  return {
    key: event,
    event,
    title: bookTitles[event] ?? event,
    phase: p.phase,
    current: finished ? p.total : p.current,
    total: p.total,
    detail,
    running: !finished,
    error: p.phase === "chapter_failed" || p.phase === "failed" || p.phase === "ended" ? p.error : undefined,
  };
}

// The job a progress event belongs to and what it now says, or null for
// events that are not jobs (streams, the updater, window events).
export function jobUpdate<E extends EventName>(event: E, payload: EventPayloads[E]): Update | null {
  switch (event) {
    case "ai://book-gen":
    case "ai://summary-gen":
    case "ai://chapter-candidates":
      return bookUpdate(event, payload as BookGenProgress);
    case "ai://storyboard-progress": {
      const p = payload as StoryboardProgress;
      return {
        key: `storyboard:${p.chapterId}`,
        event,
        title: "AI 拆分镜",
        phase: p.done ? "done" : "running",
        current: p.shots,
        total: 0,
        detail: `已拆出 ${p.shots} 镜…`,
        running: !p.done,
      };
    }
    case "storyboard://image-progress": {
      const p = payload as ImageProgress;
      const last = p.phase === "done" && p.index >= p.total;
      return {
        key: "chapter-images",
        event,
        title: "整章出图",
        phase: p.phase,
        current: p.phase === "done" ? p.index : p.index - 1,
        total: p.total,
        // The bar shows the shots done; the text says the same and which one is being drawn.
        detail: p.phase === "done" ? `已完成 ${p.index}/${p.total} 镜` : `已完成 ${p.index - 1}/${p.total} 镜，正在出第 ${p.index} 镜`,
        running: !last,
        error: p.phase === "done" && !p.ok ? p.error : undefined,
        shotId: p.shotId,
        kind: "image",
      };
    }
    case "media://task-progress": {
      const p = payload as MediaProgress;
      const ended = ["done", "failed", "cancelled", "timeout"].includes(p.phase);
      return {
        key: `media:${p.taskId}`,
        event,
        title: mediaTitles[p.kind] ?? p.kind,
        phase: p.phase,
        current: ended ? 1 : 0,
        total: 1,
        detail: p.phase === "running" && p.error ? p.error : `镜头 ${p.shotId}`,
        running: !ended,
        error: p.phase === "failed" || p.phase === "timeout" ? p.error : undefined,
        shotId: p.shotId,
        taskId: p.taskId,
        kind: p.kind,
      };
    }
    case "film://progress": {
      // A failed render sends "failed": the job ends there, whoever started it.
      // A render waiting for its turn says its place in the line ("queued",
      // current = the place), with a bar that only moves.
      const p = payload as FilmProgress;
      const failed = p.phase === "failed";
      const queued = p.phase === "queued";
      const detail = queued
        ? `排队中（第 ${p.current} 位）`
        : p.phase === "mux"
          ? `合成第 ${p.current + 1}/${p.total} 镜`
          : p.phase === "concat"
            ? "拼接"
            : failed
              ? "合成失败"
              : "完成";
      return {
        key: "film",
        event,
        title: "本章成片",
        phase: p.phase,
        current: queued ? 0 : p.current,
        total: queued ? 0 : p.total,
        detail,
        running: p.phase !== "done" && !failed,
        error: failed ? "本章成片合成失败，原因见成片页" : undefined,
      };
    }
    case "film://variant-progress": {
      const p = payload as VariantProgress;
      const ended = ["done", "failed", "cancelled"].includes(p.phase);
      const queued = p.phase === "queued";
      return {
        key: `variant:${p.variantId}`,
        event,
        title: "变体成片",
        phase: p.phase,
        current: queued ? 0 : p.current,
        total: queued ? 0 : p.total,
        detail: queued ? `排队中（第 ${p.current} 位）` : p.total > 0 ? `${p.current}/${p.total}` : p.phase,
        running: !ended,
        taskId: p.taskId,
      };
    }
    case "ffmpeg://download-progress": {
      const p = payload as FfmpegProgress;
      const ended = p.phase === "done" || p.phase === "failed";
      return {
        key: "ffmpeg",
        event,
        title: "ffmpeg",
        phase: p.phase,
        current: ended ? 1 : 0,
        total: 0,
        detail: p.message,
        running: !ended,
        error: p.phase === "failed" ? p.message : undefined,
      };
    }
    default:
      return null;
  }
}

// How a job's bar reads: a share of a known total; without a total a moving
// bar with no figure while it runs (a "0%" beside "已拆出 2 镜…" would say
// nothing was done), and a full bar once it ended well.
export interface JobProgress {
  percent: number;
  indeterminate: boolean;
  showText: boolean;
}

export function jobProgress(job: Pick<Job, "current" | "total" | "running" | "lastError">): JobProgress {
  if (job.total > 0) return { percent: Math.max(0, Math.min(100, Math.round((job.current * 100) / job.total))), indeterminate: false, showText: true };
  if (job.running) return { percent: 100, indeterminate: true, showText: false };
  return { percent: job.lastError ? 0 : 100, indeterminate: false, showText: false };
}

export function createJobStore() {
  const jobs = reactive(new Map<string, Job>());
  function apply(update: Update, now = Date.now()): Job {
    const previous = jobs.get(update.key);
    const { error, ...rest } = update;
    // A job that starts again after it ended begins with no old error.
    const restarted = previous !== undefined && !previous.running && update.running;
    const job: Job = { ...rest, updatedAt: now, lastError: error ?? (restarted ? "" : previous?.lastError ?? "") };
    jobs.set(update.key, job);
    return job;
  }
  function receive<E extends EventName>(event: E, payload: EventPayloads[E]): void {
    const update = jobUpdate(event, payload);
    if (update) apply(update);
  }
  // A picture of a running chapter batch is a media task too; it is a step
  // of the batch, not a job of its own.
  const running = computed(() => {
    const all = [...jobs.values()].filter((job) => job.running);
    const batchShots = new Set(all.filter((job) => job.key === "chapter-images").map((job) => job.shotId));
    return all.filter((job) => !(job.event === "media://task-progress" && job.title === mediaTitles.image && batchShots.has(job.shotId)));
  });
  return { jobs, apply, receive, running, forget: (key: string) => jobs.delete(key) };
}

export const jobStore = createJobStore();

const jobEvents: EventName[] = [
  "ai://book-gen",
  "ai://summary-gen",
  "ai://chapter-candidates",
  "ai://storyboard-progress",
  "storyboard://image-progress",
  "media://task-progress",
  "film://progress",
  "film://variant-progress",
  "ffmpeg://download-progress",
];

export function subscribeJobs(): void {
  for (const event of jobEvents) listen(event, (payload) => jobStore.receive(event, payload as never));
}
