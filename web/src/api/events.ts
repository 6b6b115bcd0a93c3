// The back end's events to the page and their payloads, as the core writes them.
import { listenRaw } from "./bridge";
import type { RecordTypes } from "./generated/catalogue";

// The payloads the core writes from records of its own come from the
// generated catalogue (member names as the core writes them); the others are
// built member by member where they are sent and are written out here.
export type StreamEvent = Omit<RecordTypes["StreamEvent"], "kind"> & { kind: "delta" | "done" | "error" };
// Every member always present and never null.
export type BookGenProgress = RecordTypes["BookGenProgress"];
export type ImageProgress = RecordTypes["ImageProgress"];
export type MediaProgress = RecordTypes["MediaProgress"];
export type UpdaterSnapshot = RecordTypes["Snapshot"];

export interface StoryboardProgress {
  chapterId: number;
  shots: number;
  done: boolean;
}

export interface FilmProgress {
  // "queued": waiting for its turn, `current` its place in the line.
  phase: "queued" | "mux" | "concat" | "done" | string;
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
