// The back end's events to the page and their payloads, as the core writes them.
import { listenRaw } from "./bridge";
import type { RecordTypes } from "./generated/catalogue";

export interface StreamEvent {
  kind: "delta" | "done" | "error";
  text: string;
}

// Every member always present and never null.
export interface BookGenProgress {
  phase: "writing" | "done" | "chapter_failed" | "failed" | "cancelled" | "ended" | string;
  current: number;
  total: number;
  title: string;
  error: string;
}

export interface StoryboardProgress {
  chapterId: number;
  shots: number;
  done: boolean;
}

export interface ImageProgress {
  shotId: number;
  index: number;
  total: number;
  phase: "start" | "done";
  ok: boolean;
  error: string;
}

export interface MediaProgress {
  taskId: number;
  shotId: number;
  kind: "image" | "video" | "tts" | string;
  phase: string;
  resultPath: string;
  error: string;
}

export interface FilmProgress {
  phase: "mux" | "concat" | "done" | string;
  current: number;
  total: number;
}

export interface VariantProgress {
  variantId: number;
  taskId: number;
  phase: string;
  current: number;
  total: number;
}

export interface FfmpegProgress {
  phase: "downloading" | "extracting" | "done" | "failed" | string;
  message: string;
}

export type UpdaterSnapshot = RecordTypes extends { Snapshot: infer S } ? S : {
  phase: string;
  version: string | null;
  body: string | null;
  downloaded: number;
  total: number;
  speed: number;
  source: string | null;
  sourceIndex: number | null;
  notice: string | null;
  error: string | null;
  failures: { source: string; reason: string }[];
  restored: boolean;
};

export interface EventPayloads {
  "ai://outline-stream": StreamEvent;
  "ai://chapter-stream": StreamEvent;
  "ai://stream": StreamEvent;
  "ai://storyboard-progress": StoryboardProgress;
  "ai://book-gen": BookGenProgress;
  "ai://summary-gen": BookGenProgress;
  "ai://chapter-candidates": BookGenProgress;
  "media://task-progress": MediaProgress;
  "storyboard://image-progress": ImageProgress;
  "film://progress": FilmProgress;
  "film://variant-progress": VariantProgress;
  "ffmpeg://download-progress": FfmpegProgress;
  "updater://state": UpdaterSnapshot;
  "tray:install-update": null;
  "close-requested": null;
}

export type EventName = keyof EventPayloads;

export const eventNames: EventName[] = [
  "ai://outline-stream",
  "ai://chapter-stream",
  "ai://stream",
  "ai://storyboard-progress",
  "ai://book-gen",
  "ai://summary-gen",
  "ai://chapter-candidates",
  "media://task-progress",
  "storyboard://image-progress",
  "film://progress",
  "film://variant-progress",
  "ffmpeg://download-progress",
  "updater://state",
  "tray:install-update",
  "close-requested",
];

export function listen<E extends EventName>(name: E, callback: (payload: EventPayloads[E]) => void): () => void {
  return listenRaw(name, (payload) => callback(payload as EventPayloads[E]));
}
