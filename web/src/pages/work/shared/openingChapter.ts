// The chapter 分镜, 视频与配音, 成片 and 导出 each open on: the one last chosen on
// that tab in that work (kept as a page preference,
// "quarnelle.lastChapter.<tab>.<work id>", so it holds over a restart), else
// the first chapter that has shots, else the first chapter. An imported
// novel's first chapter is often a short title line with nothing made for it.
import { readPref, writePref } from "@/stores/prefs";

export type StripTab = "storyboard" | "media" | "film" | "export";

// Chapters asked about at once while looking for the first with shots: the
// early chapters answer first, and a long book without any shots is not one
// call after another.
const SHOT_LOOKUPS_AT_ONCE = 32;

const keyOf = (tab: StripTab, projectId: number) => `lastChapter.${tab}.${projectId}`;

export function rememberChapter(tab: StripTab, projectId: number, chapterId: number): void {
  writePref(keyOf(tab, projectId), String(chapterId));
}

export function rememberedChapter(tab: StripTab, projectId: number, chapters: readonly { id: number }[]): number | null {
  const stored = Number(readPref(keyOf(tab, projectId)));
  return chapters.find((c) => c.id === stored)?.id ?? null;
}

// The first chapter, in the list's order, for which `shotsOf` answers more
// than none; null when none has any. A chapter whose lookup fails counts as
// one without.
export async function firstWithShots(
  chapters: readonly { id: number }[],
  shotsOf: (chapterId: number) => Promise<number>,
): Promise<number | null> {
  for (let at = 0; at < chapters.length; at += SHOT_LOOKUPS_AT_ONCE) {
    const batch = chapters.slice(at, at + SHOT_LOOKUPS_AT_ONCE);
    const counts = await Promise.all(batch.map((c) => shotsOf(c.id).catch(() => 0)));
    const found = counts.findIndex((count) => count > 0);
    if (found >= 0) return batch[found]!.id;
  }
  return null;
}

export async function openingChapter(
  tab: StripTab,
  projectId: number,
  chapters: readonly { id: number }[],
  shotsOf: (chapterId: number) => Promise<number>,
): Promise<number | null> {
  return rememberedChapter(tab, projectId, chapters) ?? (await firstWithShots(chapters, shotsOf)) ?? chapters[0]?.id ?? null;
}
