// The chapters of a work as the 章节 page shows them: read whole when the page
// opens and when the book may have changed from outside (coming back to the
// window, a client's edit the editor noticed, a whole-book run, an outline
// import); the page's own changes update it from what they wrote. Titles and
// order are written through the open chapter's editor when it is that
// chapter's, so they never cross its saves.
import { ref, shallowRef, watch, type Ref } from "vue";
import { ElMessageBox } from "element-plus";
import "element-plus/es/components/message-box/style/css";
import { invoke } from "@/api/bridge";
import type { RecordTypes } from "@/api/generated/catalogue";
import { confirmDanger } from "@/ui/confirm";
import { toastDone, toastError } from "@/ui/toast";
import { useAction } from "@/ui/useAction";
import { useWindowReturn } from "@/ui/windowReturn";
import { reorderUpdates } from "./chapterText";
import { dropChapter, oneReadAtATime, placeChapter, withOrder } from "./chapterList";
import { useLastChapter } from "./lastChapter";
import { textDigest } from "./textDigest";

type Chapter = RecordTypes["Chapter"];

// What the list needs of the open chapter's editor.
export interface OpenEditor {
  leaveOk(): Promise<boolean>;
  inTurn<T>(job: () => Promise<T>): Promise<T>;
  reloadMeta(): Promise<void>;
  forget(): void;
}

// A change whose chapter keeps being written elsewhere gives up after this
// many answers and says so.
const listWriteTries = 3;

export function useChapterList(project: () => RecordTypes["Project"], editor: Ref<OpenEditor | null>) {
  // Replaced whole on every change, never changed in place: 2,000 rows are not
  // made reactive one by one.
  const chapters = shallowRef<Chapter[]>([]);
  const selectedId = ref<number | null>(null);
  // The editor waits until the list has painted once (or its read has failed).
  const listPainted = ref(false);
  // A move toasts its failure; the list shows what is stored.
  const { busy, run: runMove } = useAction("toast");
  const chapterToOpen = useLastChapter(() => project().id, selectedId);

  // The open chapter stays open while it is in the list; otherwise the first.
  function keepSelection() {
    if (selectedId.value === null && chapters.value.length > 0) selectedId.value = chapterToOpen(chapters.value);
    if (selectedId.value !== null && !chapters.value.some((c) => c.id === selectedId.value)) {
      selectedId.value = chapters.value[0]?.id ?? null;
    }
  }

  // After the next frame has painted.
  function afterPaint(then: () => void) {
    requestAnimationFrame(() => setTimeout(then, 0));
  }

  const readList = oneReadAtATime(async (projectId: number) => {
    try {
      const stored = await invoke("list_chapters", { projectId });
      if (projectId !== project().id) return;
      chapters.value = stored;
      keepSelection();
    } catch (error) {
      toastError(error);
    } finally {
      if (!listPainted.value) afterPaint(() => (listPainted.value = true));
    }
  });
  const reload = () => readList(project().id);

  // One chapter as stored now, in its place in the list.
  async function refreshRow(id: number) {
    try {
      const chapter = await invoke("get_chapter", { id });
      if (chapter.project_id === project().id) chapters.value = placeChapter(chapters.value, chapter);
    } catch {
      await reload();
    }
  }

  watch(() => project().id, () => {
    selectedId.value = null;
    void reload();
  }, { immediate: true });
  // Chapters an AI client added or renamed meanwhile show on coming back.
  useWindowReturn(() => void reload());

  async function open(id: number) {
    if (id === selectedId.value) return;
    if (editor.value && !(await editor.value.leaveOk())) return;
    selectedId.value = id;
  }

  // `made` runs once the chapter is stored.
  async function create(typed: string, made: () => void) {
    const title = typed.trim() || `第${chapters.value.length + 1}章`;
    try {
      const id = await invoke("create_chapter", { input: { project_id: project().id, title } });
      made();
      await refreshRow(id);
      await open(id);
    } catch (error) {
      toastError(error);
    }
  }

  // update_chapter writes every member, so the stored text goes with it; for
  // the open chapter in turn with the editor's saves. The text goes back with
  // the digest of it, so one a client writes between the read and the write is
  // answered instead of written over, and the change is made again on the
  // chapter as answered.
  // Answers the chapter as it is stored then.
  function writeChapter(id: number, change: { title?: string; order_index?: number }): Promise<Chapter> {
    const job = () => writeStoredWith(id, change);
    return id === selectedId.value && editor.value ? editor.value.inTurn(job) : job();
  }

  async function writeStoredWith(id: number, change: { title?: string; order_index?: number }): Promise<Chapter> {
    let stored = await invoke("get_chapter", { id });
    for (let tries = 0; tries < listWriteTries; tries++) {
      const answer = await invoke("update_chapter", {
        id,
        input: {
          project_id: stored.project_id,
          volume: stored.volume,
          title: change.title ?? stored.title,
          content: stored.content,
          outline: stored.outline,
          ...(change.order_index === undefined ? {} : { order_index: change.order_index }),
        },
        baseDigest: await textDigest(stored.content),
      });
      if (answer === null) {
        return { ...stored, title: change.title ?? stored.title, order_index: change.order_index ?? stored.order_index };
      }
      stored = answer.stored;
    }
    const undone = change.title === undefined ? "没能移动" : "新标题没有保存";
    throw new Error(`「${stored.title}」的正文正在别处不断修改，${undone}，请稍后再试`);
  }

  async function rename(chapter: Chapter) {
    let title: string;
    try {
      const answer = await ElMessageBox.prompt("新的章节标题", "重命名章节", {
        inputValue: chapter.title,
        confirmButtonText: "保存",
        cancelButtonText: "取消",
        customClass: "qn-rename-chapter",
      });
      title = answer.value;
    } catch {
      return;
    }
    try {
      chapters.value = placeChapter(chapters.value, await writeChapter(chapter.id, { title }));
      if (chapter.id === selectedId.value) await editor.value?.reloadMeta();
    } catch (error) {
      toastError(error);
    }
  }

  // A move that fails part way leaves some chapters renumbered: the list is
  // read again to show what is stored.
  async function move(index: number, to: number) {
    const { order, updates } = reorderUpdates(chapters.value, index, to);
    if (updates.length === 0) return;
    await runMove(async () => {
      try {
        for (const u of updates) await writeChapter(u.id, { order_index: u.order_index });
        chapters.value = withOrder(order, updates);
      } catch (failure) {
        // Read while the arrows are still held, so none moves a stale list.
        await reload();
        throw failure;
      }
    });
  }

  async function remove(chapter: Chapter) {
    const ok = await confirmDanger(`删除章节「${chapter.title}」？删除后无法在应用内恢复。`, { title: "删除章节" });
    if (!ok) return;
    try {
      await invoke("delete_chapter", { id: chapter.id });
      if (chapter.id === selectedId.value) {
        editor.value?.forget();
        selectedId.value = null;
      }
      chapters.value = dropChapter(chapters.value, chapter.id);
      keepSelection();
      toastDone("章节已删除");
    } catch (error) {
      toastError(error);
    }
  }

  // The editor stored or read the chapter's text.
  function saved(id: number, words: number, content: string) {
    if (!chapters.value.some((c) => c.id === id)) return;
    chapters.value = chapters.value.map((c) => (c.id === id ? { ...c, word_count: words, content } : c));
  }

  return { chapters, selectedId, listPainted, busy, reload, refreshRow, open, create, rename, move, remove, saved };
}
