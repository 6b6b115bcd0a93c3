import { beforeEach, describe, expect, it } from "vitest";
import { nextTick, ref } from "vue";
import { chapterToOpen, useLastChapter } from "./lastChapter";

describe("the chapter the editor reopens", () => {
  beforeEach(() => localStorage.clear());
  const chapters = [{ id: 4 }, { id: 9 }, { id: 12 }];

  it("is the first one before any was opened", () => {
    expect(chapterToOpen(1, chapters)).toBe(4);
    expect(chapterToOpen(1, [])).toBeNull();
  });

  it("is the one opened last in that work, kept apart from other works", async () => {
    const open = ref<number | null>(null);
    const pick = useLastChapter(() => 1, open);
    open.value = 9;
    await nextTick();
    open.value = 12;
    await nextTick();
    // A restart: a new page reads what was kept.
    expect(useLastChapter(() => 1, ref(null))(chapters)).toBe(12);
    expect(pick(chapters)).toBe(12);
    expect(chapterToOpen(2, [{ id: 30 }, { id: 31 }])).toBe(30);
    expect(localStorage.getItem("quarnelle.lastChapter.1")).toBe("12");
  });

  it("falls back to the first one when the remembered chapter is gone", () => {
    localStorage.setItem("quarnelle.lastChapter.1", "77");
    expect(chapterToOpen(1, chapters)).toBe(4);
    localStorage.setItem("quarnelle.lastChapter.1", "not a number");
    expect(chapterToOpen(1, chapters)).toBe(4);
  });
});
