// The chosen chapter of a work, shared by the storyboard, media, film and
// export tabs (kept per work while the window is open), and what it has,
// refreshed when a media job of it ends.
import { computed, reactive, ref, watch, type Ref } from "vue";
import { invoke } from "@/api/bridge";
import { errorText } from "@/api/errors";
import type { RecordTypes } from "@/api/generated/catalogue";
import { jobStore } from "@/app/jobs";
import { useWindowReturn } from "@/ui/windowReturn";
import { chapterStrip, type FilmTask, type MediaTask, type Shot } from "./chapterStrip";

const chosenByWork = reactive(new Map<number, number>());

export function useChapterStrip(projectId: Ref<number>) {
  const chapters = ref<RecordTypes["Chapter"][]>([]);
  const shots = ref<Shot[]>([]);
  const tasks = ref<MediaTask[]>([]);
  const films = ref<FilmTask[]>([]);
  const error = ref("");
  const loading = ref(false);

  const chapterId = computed<number | null>({
    get: () => chosenByWork.get(projectId.value) ?? chapters.value[0]?.id ?? null,
    set: (id) => {
      if (id === null) chosenByWork.delete(projectId.value);
      else chosenByWork.set(projectId.value, id);
    },
  });

  async function loadChapters() {
    try {
      chapters.value = await invoke("list_chapters", { projectId: projectId.value });
      if (chapterId.value !== null && !chapters.value.some((c) => c.id === chapterId.value)) chapterId.value = null;
      error.value = "";
    } catch (failure) {
      error.value = errorText(failure);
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
    loading.value = true;
    try {
      const [s, t, f] = await Promise.all([
        invoke("list_storyboard_shots", { chapterId: id }),
        invoke("list_chapter_media_tasks", { chapterId: id }),
        invoke("list_film_tasks", { chapterId: id }),
      ]);
      if (id !== chapterId.value) return;
      shots.value = s as Shot[];
      tasks.value = t;
      films.value = f;
      error.value = "";
    } catch (failure) {
      error.value = errorText(failure);
    } finally {
      loading.value = false;
    }
  }

  const strip = computed(() => chapterStrip(shots.value, tasks.value, films.value));

  watch(projectId, async () => {
    await loadChapters();
    await refresh();
  }, { immediate: true });
  watch(chapterId, refresh);
  // A job of this chapter's shots that ends changes what the chapter has.
  watch(
    () => [...jobStore.jobs.values()].filter((job) => !job.running && job.shotId !== undefined && shots.value.some((s) => s.id === job.shotId)).length,
    () => void refresh(),
  );

  // What an AI client added meanwhile (chapters, shots) shows on coming back.
  useWindowReturn(async () => {
    await loadChapters();
    await refresh();
  });

  return { chapters, chapterId, shots, tasks, films, strip, error, loading, refresh, loadChapters };
}
