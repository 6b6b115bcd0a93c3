// The reshoot entries of the last 一键铺满 of each chapter, kept while the
// window is open: the fill answers them once, and the export tab lists them
// for the reshoot list.
import type { RecordTypes } from "@/api/generated/catalogue";
import { reactive } from "vue";

export type ReshootEntry = RecordTypes["ReshootEntry"];

export const reshootEntriesByChapter = reactive(new Map<number, ReshootEntry[]>());

export function rememberReshootEntries(chapterId: number, entries: ReshootEntry[]): void {
  reshootEntriesByChapter.set(chapterId, entries.map((entry) => ({ ...entry, unusable: [...entry.unusable] })));
}
