// The chapter editor's text and its saves. It never loses text: what is typed
// stays until save_chapter_content has stored it; a failed save keeps it and
// says why. Nor does it write over text it has not seen: every save carries
// the digest of the text the editor last read or saved, and the core writes
// only while that is still what is stored, else it answers the stored
// chapter. Text written elsewhere is then taken at once when nothing was
// typed here (said briefly), or, when something was, kept as a version while
// autosave stops and the person chooses (用他们的 / 保留我的).
import { computed, onBeforeUnmount, reactive, ref, watch } from "vue";
import { invoke } from "@/api/bridge";
import type { RecordTypes } from "@/api/generated/catalogue";
import { settleLater } from "@/ui/settleLater";
import { toastDone } from "@/ui/toast";
import { useAction } from "@/ui/useAction";
import { useWindowReturn } from "@/ui/windowReturn";
import { outsideVersionSource, unsavedVersionSource, wordCount } from "./chapterText";
import { checkStored, mustKeepStored, serialQueue } from "./outsideEdits";
import { textDigest } from "./textDigest";

type Chapter = RecordTypes["Chapter"];

export interface DraftEvents {
  // The chapter's text as stored (saved here or read).
  saved(id: number, words: number, content: string): void;
  // Its title, volume or outline were saved.
  changed(id: number): void;
  // It was found written elsewhere.
  outside(): void;
  // A version was kept.
  versionKept(): void;
}

export interface DraftOptions {
  // Whether the editor may take text written elsewhere on its own; not while
  // work started from the text it shows (an AI write, a review) would go over
  // it, so that text is kept as a version and asked about instead.
  mayFollow?: () => boolean;
  autosaveAfter?: number;
  // How often a clean editor shown on screen reads the stored text.
  followEvery?: number;
}

// How long the words that say the editor took the stored text stay.
const followNoteFor = 5000;
// A title save whose text keeps being written elsewhere gives up after this
// many answers and says so.
const metaTries = 3;

export function useChapterDraft(chapterId: () => number, projectId: () => number, events: DraftEvents, options: DraftOptions = {}) {
  const autosaveAfter = options.autosaveAfter ?? 2500;
  const followEvery = options.followEvery ?? 3000;

  const loaded = ref(false);
  const loadError = ref<unknown>(null);
  const meta = reactive({ title: "", volume: "", outline: "", summary: "" });
  const storedMeta = reactive({ title: "", volume: "", outline: "" });
  const text = ref("");
  // The text the editor last loaded or saved: what it believes is stored.
  const known = ref("");
  const savedWords = ref(0);
  const saving = ref(false);
  const saveError = ref<unknown>(null);
  const metaError = ref<unknown>(null);
  // The stored text when it was found written elsewhere, the text kept as a
  // version for it (none yet), and the editor's own text last kept as a
  // version meanwhile (none yet).
  const outside = ref<{ theirs: string; kept: string | null; mineKept?: string | null } | null>(null);
  // Set for a few seconds after the editor took text written elsewhere.
  const followed = ref(false);
  // 保留我的 is busy from the click until its turn in the queue has ended; the
  // failure of either choice shows beside the change.
  const { busy: choosing, error: outsideError, run: runKeepMine } = useAction();

  const dirty = computed(() => loaded.value && text.value !== known.value);
  // The status bar's count follows the text a moment after typing pauses (and
  // every two seconds while it goes on), never on the keystroke itself.
  const words = ref(0);
  const counting = settleLater(() => (words.value = wordCount(text.value)), 300, 2000);
  const metaDirty = computed(
    () => meta.title !== storedMeta.title || meta.volume !== storedMeta.volume || meta.outline !== storedMeta.outline,
  );
  const saveState = computed(() =>
    saving.value ? "saving" : outside.value ? "outside" : saveError.value ? "failed" : dirty.value ? "dirty" : "saved",
  );

  // The digest of the text last read or saved, worked out once per text.
  let digestOf: { text: string; digest: Promise<string> } | null = null;
  function baseDigest(): Promise<string> {
    if (digestOf?.text !== known.value) digestOf = { text: known.value, digest: textDigest(known.value) };
    return digestOf.digest;
  }

  function takeMeta(chapter: Chapter) {
    Object.assign(meta, { title: chapter.title, volume: chapter.volume, outline: chapter.outline, summary: chapter.summary });
    Object.assign(storedMeta, { title: chapter.title, volume: chapter.volume, outline: chapter.outline });
  }

  // The stored text becomes the editor's.
  function takeText(chapter: Chapter) {
    text.value = chapter.content;
    known.value = chapter.content;
    savedWords.value = chapter.word_count;
    outside.value = null;
    counting.now();
  }

  async function load() {
    try {
      const chapter = await invoke("get_chapter", { id: chapterId() });
      takeMeta(chapter);
      takeText(chapter);
      loaded.value = true;
      loadError.value = null;
    } catch (error) {
      loadError.value = error;
    }
  }

  // Every write of the editor and every look at what is stored runs in turn.
  const queue = serialQueue();

  let followTimer: ReturnType<typeof setTimeout> | null = null;
  function sayFollowed() {
    followed.value = true;
    if (followTimer) clearTimeout(followTimer);
    followTimer = setTimeout(() => (followed.value = false), followNoteFor);
  }

  // The editor's text is kept as a version too before the person is asked:
  // autosave stops while they choose, and a window killed meanwhile would lose
  // it. A version holds what is stored, so the text is stored for the moment
  // of the snapshot and the text found written back over it; each write
  // carries the digest of what it replaces, so a client's write meanwhile is
  // answered, never written over (and the next look shows it). True once kept.
  async function keepUnsavedAsVersion(theirs: string, mine: string): Promise<boolean> {
    const stored = await invoke("save_chapter_content", { id: chapterId(), content: mine, baseDigest: await textDigest(theirs) });
    if (typeof stored !== "number") return false;
    try {
      await invoke("snapshot_chapter", { chapterId: chapterId(), source: unsavedVersionSource });
    } finally {
      await invoke("save_chapter_content", { id: chapterId(), content: theirs, baseDigest: await textDigest(mine) });
    }
    return true;
  }

  // What the editor does with the stored chapter it found (read, or answered
  // by a save that wrote nothing); true when it may go on writing. Runs in
  // the queue.
  async function found(chapter: Chapter): Promise<boolean> {
    const check = checkStored(chapter.content, known.value, text.value);
    if (check.action === "go") {
      outside.value = null;
      return true;
    }
    if (check.action === "follow" && options.mayFollow && !options.mayFollow()) return true;
    if (check.action !== "ask") {
      takeText(chapter);
      events.saved(chapterId(), chapter.word_count, chapter.content);
      events.outside();
      if (check.action === "follow") sayFollowed();
      return true;
    }
    stopAutosave();
    if (!outside.value) outsideError.value = null;
    let kept = outside.value?.kept ?? null;
    if (kept !== chapter.content) {
      try {
        await invoke("snapshot_chapter", { chapterId: chapterId(), source: outsideVersionSource });
        kept = chapter.content;
        events.versionKept();
      } catch (error) {
        // Shown in the notice; the text is kept again before anything of the
        // editor goes over it.
        outsideError.value = error;
      }
    }
    let mineKept = outside.value?.mineKept ?? null;
    if (mineKept !== text.value) {
      try {
        if (await keepUnsavedAsVersion(chapter.content, text.value)) {
          mineKept = text.value;
          events.versionKept();
        }
      } catch (error) {
        outsideError.value = error;
      }
    }
    const noticed = outside.value?.theirs !== chapter.content;
    outside.value = { theirs: chapter.content, kept, mineKept };
    // The list shows what is stored, and reads the book again when a client
    // has been writing.
    events.saved(chapterId(), chapter.word_count, chapter.content);
    if (noticed) events.outside();
    return false;
  }

  async function lookLocked(): Promise<boolean> {
    const chapter = await invoke("get_chapter", { id: chapterId() });
    meta.summary = chapter.summary;
    if (!metaDirty.value) takeMeta(chapter);
    return found(chapter);
  }

  // Writes `content` over the text last read or saved; false when the core
  // answered text written elsewhere instead (the editor has dealt with it).
  async function writeTextLocked(content: string, base = baseDigest()): Promise<boolean> {
    const answer = await invoke("save_chapter_content", { id: chapterId(), content, baseDigest: await base });
    if (typeof answer !== "number") {
      await found(answer.stored);
      return false;
    }
    known.value = content;
    savedWords.value = answer;
    saveError.value = null;
    events.saved(chapterId(), answer, content);
    return true;
  }

  async function saveLocked(): Promise<boolean> {
    if (!loaded.value) return true;
    if (outside.value) return false;
    if (!dirty.value) {
      try {
        return await lookLocked();
      } catch {
        // Nothing of the person's to store: what follows reports its own failure.
        return true;
      }
    }
    saving.value = true;
    try {
      return (await writeTextLocked(text.value)) || !dirty.value;
    } catch (error) {
      saveError.value = error;
      return false;
    } finally {
      saving.value = false;
    }
  }

  // One save at a time; a save asked for while one runs follows it with the
  // text as it is then.
  const save = (): Promise<boolean> => queue.run(saveLocked);

  // Autosave a little after the person stops typing; never while the person
  // is asked whether to leave, nor while text written elsewhere awaits a choice.
  let timer: ReturnType<typeof setTimeout> | null = null;
  let held = false;
  function stopAutosave() {
    if (timer) clearTimeout(timer);
    timer = null;
  }
  function armAutosave() {
    stopAutosave();
    if (!dirty.value || held || outside.value) return;
    timer = setTimeout(() => {
      timer = null;
      void save();
    }, autosaveAfter);
  }
  watch(text, () => {
    armAutosave();
    counting.soon();
  });

  // A clean editor on screen reads the stored text now and then, so that what
  // a client writes shows without a keystroke.
  let looking = false;
  const follow = setInterval(() => {
    if (looking || !loaded.value || dirty.value || outside.value || held || document.visibilityState !== "visible") return;
    looking = true;
    void queue
      .run(lookLocked)
      .catch(() => {
        // The next save reports what is wrong.
      })
      .finally(() => (looking = false));
  }, followEvery);

  onBeforeUnmount(() => {
    stopAutosave();
    clearInterval(follow);
    if (followTimer) clearTimeout(followTimer);
    counting.stop();
  });

  // Coming back to the window: what was written elsewhere meanwhile shows.
  useWindowReturn(() => {
    if (!loaded.value) return;
    void queue.run(lookLocked).catch(() => {
      // The next save reports what is wrong.
    });
  });

  // 用他们的: the editor shows what is stored now.
  function useTheirs() {
    outsideError.value = null;
    return queue.run(async () => {
      try {
        const chapter = await invoke("get_chapter", { id: chapterId() });
        takeText(chapter);
        saveError.value = null;
        events.saved(chapterId(), chapter.word_count, chapter.content);
        toastDone("已换成存着的正文");
      } catch (error) {
        outsideError.value = error;
      }
    });
  }

  // 保留我的: the editor's text goes over the stored one the notice shows,
  // which is kept as a version first (unless that is done). Text written
  // elsewhere after the notice is answered back and shown in its place.
  function keepMine() {
    return runKeepMine(() =>
      queue.run(async () => {
        const shown = outside.value;
        if (!shown) return;
        const mine = text.value;
        if (mustKeepStored(shown.theirs, known.value, shown.kept, mine)) {
          await invoke("snapshot_chapter", { chapterId: chapterId(), source: outsideVersionSource });
          shown.kept = shown.theirs;
          events.versionKept();
        }
        if (!(await writeTextLocked(mine, textDigest(shown.theirs)))) return;
        outside.value = null;
        toastDone("已保存编辑器里的正文，别处改过的正文留在「版本」里");
      }),
    );
  }

  // 保存标题与章纲: update_chapter writes the text too, so it sends what is
  // stored: the editor's text once saved, the stored one when it was written
  // elsewhere (the person chooses about the text on its own).
  function saveMeta() {
    metaError.value = null;
    return queue.run(async () => {
      try {
        if (dirty.value && !outside.value) await writeTextLocked(text.value);
        // The text goes back as it is stored; a conflict answers it anew.
        let content = outside.value?.theirs ?? known.value;
        for (let tries = 0; tries < metaTries; tries++) {
          const answer = await invoke("update_chapter", {
            id: chapterId(),
            input: { project_id: projectId(), volume: meta.volume, title: meta.title, content, outline: meta.outline },
            baseDigest: await textDigest(content),
          });
          if (answer === null) {
            Object.assign(storedMeta, { title: meta.title, volume: meta.volume, outline: meta.outline });
            events.changed(chapterId());
            return;
          }
          await found(answer.stored);
          content = answer.stored.content;
        }
        metaError.value = "本章的正文正在别处不断修改，标题与章纲没有保存，请稍后再保存一次";
      } catch (error) {
        metaError.value = error;
      }
    });
  }

  async function reloadMeta() {
    try {
      const chapter = await invoke("get_chapter", { id: chapterId() });
      meta.title = chapter.title;
      storedMeta.title = chapter.title;
    } catch {
      // The list shows the failure; the editor keeps what it has.
    }
  }

  // After a restore or an adopted candidate, which wrote the text themselves.
  function reloadText() {
    return queue.run(async () => {
      const chapter = await invoke("get_chapter", { id: chapterId() });
      takeText(chapter);
      meta.summary = chapter.summary;
      events.saved(chapterId(), chapter.word_count, chapter.content);
    });
  }

  // Holds the autosave (while the person is asked whether to leave); the
  // answer lets it go.
  function hold(): () => void {
    held = true;
    stopAutosave();
    return () => {
      held = false;
      armAutosave();
    };
  }

  return {
    loaded,
    loadError,
    meta,
    text,
    known,
    words,
    saving,
    saveError,
    metaError,
    outside,
    outsideError,
    followed,
    choosing,
    dirty,
    metaDirty,
    saveState,
    load,
    save,
    saveMeta,
    useTheirs,
    keepMine,
    reloadMeta,
    reloadText,
    hold,
    // 不保存: back to what the editor last loaded or saved.
    discard: () => {
      text.value = known.value;
      saveError.value = null;
    },
    // Runs a write of the chapter list in turn with the editor's own.
    inTurn: <T>(job: () => Promise<T>) => queue.run(job),
    settle: () => queue.idle(),
    // The chapter is gone: nothing is left to save.
    forget: () => {
      stopAutosave();
      known.value = text.value;
    },
  };
}
