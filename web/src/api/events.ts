// The back end's events to the page and their payloads, as the core writes
// them: names and payload types come from the generated catalogue, which is
// written from the core's event table.
import { listenRaw } from "./bridge";
import { eventNames as generatedEventNames, type EventPayloads as GeneratedPayloads, type RecordTypes } from "./generated/catalogue";

// The stream events' kind, narrowed to the three the core sends.
export type StreamEvent = Omit<RecordTypes["StreamEvent"], "kind"> & { kind: "delta" | "done" | "error" };
// Every member always present and never null.
export type BookGenProgress = RecordTypes["BookGenProgress"];
export type ImageProgress = RecordTypes["ImageProgress"];
export type MediaProgress = RecordTypes["MediaProgress"];
export type UpdaterSnapshot = RecordTypes["Snapshot"];
export type StoryboardProgress = RecordTypes["StoryboardProgress"];
export type FilmProgress = RecordTypes["FilmProgress"];
export type VariantProgress = RecordTypes["VariantProgress"];
export type FfmpegProgress = RecordTypes["FfmpegProgress"];

export type EventPayloads = {
  [E in keyof GeneratedPayloads]: GeneratedPayloads[E] extends RecordTypes["StreamEvent"] ? StreamEvent : GeneratedPayloads[E];
};

export type EventName = keyof EventPayloads;

export const eventNames: readonly EventName[] = generatedEventNames;

export function listen<E extends EventName>(name: E, callback: (payload: EventPayloads[E]) => void): () => void {
  return listenRaw(name, (payload) => callback(payload as EventPayloads[E]));
}
