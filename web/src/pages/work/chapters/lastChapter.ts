// The chapter a work's editor had open last, kept as a page preference
// ("quarnelle.lastChapter.<work id>"), so the editor reopens it after a
// restart instead of the first chapter.
import { watch, type Ref } from "vue";
import { readPref, writePref } from "@/stores/prefs";

const keyOf = (projectId: number) => `lastChapter.${projectId}`;

// The remembered chapter when the work still has it, else the first one.
export function chapterToOpen(projectId: number, chapters: readonly { id: number }[]): number | null {
  const stored = Number(readPref(keyOf(projectId)));
  return chapters.find((c) => c.id === stored)?.id ?? chapters[0]?.id ?? null;
}

// Remembers every chapter the editor opens; answers the one to open first.
export function useLastChapter(projectId: () => number, openId: Ref<number | null>) {
  watch(openId, (id) => {
    if (id !== null) writePref(keyOf(projectId()), String(id));
  });
  return (chapters: readonly { id: number }[]) => chapterToOpen(projectId(), chapters);
}
