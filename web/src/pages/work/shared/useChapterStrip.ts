// The chosen chapter of a work on the storyboard, media, film or export tab
// (each tab opens on the one it showed last, see openingChapter), and what it
// has, read again when a job of its shots ends, unless a command of the page
// answers with what that job changed (a picture asked for here answers with
// its shot, which the page takes in).
import { computed, ref, watch, type Ref } from "vue";
import { invoke } from "@/api/bridge";
import type { RecordTypes } from "@/api/generated/catalogue";
import { jobStore, type Job } from "@/stores/jobs";
import { useAction } from "@/ui/useAction";
import { useWindowReturn } from "@/ui/windowReturn";
import { chapterStrip, createEndFollower, withShot, type FilmTask, type MediaTask, type Shot } from "./chapterStrip";
import { openingChapter, rememberChapter, type StripTab } from "./openingChapter";

const shotsOf = async (chapterId: number) => (await invoke("chapter_artifact_summary", { chapterId })).shots;

// `tab`: the tab the strip is on; `answered`: whether a command of the page
// answers for an ended job (the page then takes in what the answer holds).
export function useChapterStrip(projectId: Ref<number>, tab: StripTab, answered: (job: Job) => boolean = () => false) {
  const chapters = ref<RecordTypes["Chapter"][]>([]);
  const shots = ref<Shot[]>([]);
  const tasks = ref<MediaTask[]>([]);
  const films = ref<FilmTask[]>([]);
  // The last failure to read the chapters or the chosen chapter's shots.
  const { busy: loading, error, run: read } = useAction();

  // The chapter shown; one the person chooses is remembered for the tab.
  const shown = ref<number | null>(null);
  const chapterId = computed<number | null>({
    get: () => shown.value,
    set: (id) => {
      shown.value = id;
      if (id !== null) rememberChapter(tab, projectId.value, id);
    },
  });

  // The list, and the chapter to show when the one shown is not in it (none
  // yet, or deleted meanwhile).
  let reads = 0;
  async function loadChapters() {
    const work = projectId.value;
    const read = ++reads;
    try {
      const list = await invoke("list_chapters", { projectId: work });
      if (read !== reads) return;
      chapters.value = list;
      error.value = null;
      if (shown.value !== null && list.some((c) => c.id === shown.value)) return;
      const opening = await openingChapter(tab, work, list, shotsOf);
      // A later read (another work, a return to the window) decides.
      if (read === reads) shown.value = opening;
    } catch (failure) {
      error.value = failure;
    }
  }

  async function refresh() {
    const id = chapterId.value;
    if (id === null) {
      shots.value = [];
      tasks.value = [];
      films.value = [];
      return;
    }
    await read(async () => {
      const [s, t, f] = await Promise.all([
        invoke("list_storyboard_shots", { chapterId: id }),
        invoke("list_chapter_media_tasks", { chapterId: id }),
        invoke("list_film_tasks", { chapterId: id }),
      ]);
      if (id !== chapterId.value) return;
      shots.value = s as Shot[];
      tasks.value = t;
      films.value = f;
    });
  }

  // A shot as a command of the page answered it (of another chapter than the
  // one shown now: nothing to do); the chapter is read again when the list
  // does not hold it.
  function takeShot(shot: Shot) {
    if (shot.chapter_id !== chapterId.value) return;
    const next = withShot(shots.value, shot);
    if (next) shots.value = next;
    else void refresh();
  }

  // Every shot of the chapter as a command answered them.
  function takeShots(chapter: number, list: Shot[]) {
    if (chapter === chapterId.value) shots.value = list;
  }

  const strip = computed(() => chapterStrip(shots.value, tasks.value, films.value));

  // A chapter newly shown is read by the watch below; the same one again here.
  async function reload() {
    const before = shown.value;
    await loadChapters();
    if (shown.value === before) await refresh();
  }

  watch(projectId, () => {
    shown.value = null;
    void reload();
  }, { immediate: true });
  watch(chapterId, refresh);
  // A job of this chapter's shots that ends changes what the chapter has.
  const endsToFollow = createEndFollower(answered);
  endsToFollow(jobStore.jobs.values(), new Set());
  watch(
    () => [...jobStore.jobs.values()].filter((job) => !job.running),
    (ended) => {
      if (endsToFollow(ended, new Set(shots.value.map((s) => s.id)))) void refresh();
    },
  );

  // What an AI client added meanwhile (chapters, shots) shows on coming back.
  useWindowReturn(reload);

  return { chapters, chapterId, shots, tasks, films, strip, error, loading, refresh, loadChapters, takeShot, takeShots };
}
