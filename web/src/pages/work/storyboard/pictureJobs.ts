// Picture jobs in the app-wide job store, known by their kind: which shots
// are getting a picture now (a single shot's picture task or the shot the
// chapter batch is working on), and which picture jobs a command of this
// window answers for, so their end needs no reload of the chapter.
import { computed } from "vue";
import { jobStore, type createJobStore, type Job } from "@/stores/jobs";

type JobStore = ReturnType<typeof createJobStore>;

// The job-store key of the chapter picture batch.
export const chapterBatchKey = "chapter-images";

export const isPictureJob = (job: Job): boolean => job.kind === "image";

export const shotsInWork = computed(() => {
  const busy = new Set<number>();
  for (const job of jobStore.jobs.values()) if (job.running && job.shotId !== undefined && isPictureJob(job)) busy.add(job.shotId);
  return busy;
});

// A picture command this window awaits answers with the shot (or, for the
// batch, every shot of the chapter) as stored afterwards, and the page takes
// that answer in. The picture jobs it answers for are those of the shot (the
// batch) that end while it runs, and those still running when it answers.
export function createPictureAnswers(store: JobStore = jobStore) {
  const awaited = new Map<string, number>();
  const answered = new Set<string>();
  const ownerOf = (job: Job): string | null =>
    !isPictureJob(job) ? null : job.key === chapterBatchKey ? chapterBatchKey : job.shotId !== undefined ? `shot:${job.shotId}` : null;

  async function run<T>(owner: string, command: () => Promise<T>): Promise<T> {
    for (const key of answered) if (!store.jobs.get(key)?.running) answered.delete(key);
    awaited.set(owner, (awaited.get(owner) ?? 0) + 1);
    try {
      return await command();
    } finally {
      const left = (awaited.get(owner) ?? 1) - 1;
      if (left > 0) awaited.set(owner, left);
      else awaited.delete(owner);
      for (const job of store.jobs.values()) if (job.running && ownerOf(job) === owner) answered.add(job.key);
    }
  }

  return {
    // Runs the picture command of one shot.
    shot: <T>(shotId: number, command: () => Promise<T>) => run(`shot:${shotId}`, command),
    // Runs the chapter picture batch.
    batch: <T>(command: () => Promise<T>) => run(chapterBatchKey, command),
    // Whether a command's answer brings what this ended job changed.
    covers(job: Job): boolean {
      const owner = ownerOf(job);
      return owner !== null && (answered.has(job.key) || awaited.has(owner));
    },
  };
}

export const pictureAnswers = createPictureAnswers();

// The batch sends no event when it ends: its answer is the end. A batch that
// stopped before its last shot left a last event that still says it runs, so
// the page ends the job when the answer comes. Answers whether the batch was
// cut short (it had shots left).
export function endChapterBatch(store: JobStore): boolean {
  const job = store.jobs.get(chapterBatchKey);
  if (!job || !job.running) return false;
  const { updatedAt: _updatedAt, lastError: _lastError, ...rest } = job;
  store.apply({ ...rest, phase: "stopped", running: false });
  return true;
}

// What the answer of a batch says to a person.
export function chapterBatchOutcome(shots: { status: string }[], skipped: number): string {
  const done = shots.filter((shot) => shot.status === "done").length;
  return `本章 ${shots.length} 镜中已出图 ${done} 镜${skipped > 0 ? `，保留了 ${skipped} 镜自己上传的图` : ""}`;
}
