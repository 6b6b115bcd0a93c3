// Where 分镜, 视频与配音, 成片 and 导出 open: the chapter last chosen on that tab
// of that work, over a restart (a new page reading what was kept), else the
// first chapter with shots, else the first chapter.
import { mount } from "@vue/test-utils";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h, nextTick, ref } from "vue";
import { firstWithShots, openingChapter } from "./openingChapter";
import { useChapterStrip } from "./useChapterStrip";

// A novel whose first chapters are a title line and a preface: shots from
// chapter 3 on.
const chapters = [{ id: 1 }, { id: 2 }, { id: 3 }, { id: 4 }];
const shotsIn: Record<number, number> = { 3: 5, 4: 2 };
const looked: number[] = [];

vi.mock("@/api/bridge", () => ({
  invoke: vi.fn(async (name: string, args: { chapterId?: number }) => {
    if (name === "list_chapters") return chapters.map((c) => ({ ...c, title: `第${c.id}章` }));
    if (name === "chapter_artifact_summary") {
      looked.push(args.chapterId!);
      return { shots: shotsIn[args.chapterId!] ?? 0 };
    }
    return [];
  }),
}));

const flush = async () => {
  for (let i = 0; i < 6; i++) await nextTick();
  await new Promise((r) => setTimeout(r, 0));
};

beforeEach(() => {
  localStorage.clear();
  looked.length = 0;
});

describe("the chapter a strip tab opens on", () => {
  const counts = async (id: number) => shotsIn[id] ?? 0;

  it("is the first chapter with shots before one was chosen, else the first, and none without chapters", async () => {
    expect(await openingChapter("media", 1, chapters, counts)).toBe(3);
    expect(await openingChapter("media", 1, chapters.slice(0, 2), counts)).toBe(1);
    expect(await openingChapter("media", 1, [], counts)).toBeNull();
  });

  it("asks in batches and stops at the batch that holds the first with shots; a failed lookup counts as none", async () => {
    const long = Array.from({ length: 100 }, (_, i) => ({ id: i + 1 }));
    const asked: number[] = [];
    const found = await firstWithShots(long, async (id) => {
      asked.push(id);
      if (id === 40) throw new Error("数据库忙");
      return id === 40 || id >= 50 ? 1 : 0;
    });
    expect(found).toBe(50);
    expect(asked.length).toBe(64);
    expect(await firstWithShots(long.slice(0, 10), async () => 0)).toBeNull();
  });

  it("is the one last chosen on that tab of that work, after a restart, and falls back when it is gone", async () => {
    function mountStrip(tab: "storyboard" | "film", projectId = 1) {
      let strip!: ReturnType<typeof useChapterStrip>;
      const Page = defineComponent(() => {
        strip = useChapterStrip(ref(projectId), tab);
        return () => h("div");
      });
      return { wrapper: mount(Page), strip: () => strip };
    }

    const first = mountStrip("storyboard");
    await flush();
    expect(first.strip().chapterId.value).toBe(3);
    first.strip().chapterId.value = 4;
    await flush();
    first.wrapper.unmount();

    // The next run: the storyboard opens where it was left, without looking
    // for shots; the film tab and another work keep their own.
    looked.length = 0;
    const again = mountStrip("storyboard");
    await flush();
    expect(again.strip().chapterId.value).toBe(4);
    expect(looked).toEqual([]);
    const film = mountStrip("film");
    const other = mountStrip("storyboard", 2);
    await flush();
    expect(film.strip().chapterId.value).toBe(3);
    expect(other.strip().chapterId.value).toBe(3);
    expect(localStorage.getItem("quarnelle.lastChapter.storyboard.1")).toBe("4");
    for (const m of [again, film, other]) m.wrapper.unmount();

    // The chapter was deleted meanwhile.
    localStorage.setItem("quarnelle.lastChapter.storyboard.1", "77");
    const gone = mountStrip("storyboard");
    await flush();
    expect(gone.strip().chapterId.value).toBe(3);
    gone.wrapper.unmount();
  });
});
