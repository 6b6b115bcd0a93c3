// The reshoot entries of the last 一键铺满 of each chapter, kept while the
// window is open: the fill answers them once, and the export tab lists them
// for the reshoot list.
import { reactive } from "vue";

export interface ReshootEntry {
  shot_id: number;
  reason: string;
  hits: number;
  tokens: number;
  relaxed: boolean;
  unusable: string[];
}

export const reshootEntriesByChapter = reactive(new Map<number, ReshootEntry[]>());

export function rememberReshootEntries(chapterId: number, entries: ReshootEntry[]): void {
  reshootEntriesByChapter.set(chapterId, entries.map((entry) => ({ ...entry, unusable: [...entry.unusable] })));
}
