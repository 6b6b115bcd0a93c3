// Which shots are getting a picture now, from the app-wide job store: a
// single shot's picture task or the shot the chapter batch is working on.
import { computed } from "vue";
import { jobStore, type createJobStore } from "@/app/jobs";

type JobStore = ReturnType<typeof createJobStore>;

// The job-store key of the chapter picture batch.
export const chapterBatchKey = "chapter-images";

export const shotsInWork = computed(() => {
  const busy = new Set<number>();
  for (const job of jobStore.jobs.values()) {
    if (!job.running || job.shotId === undefined) continue;
    const picture = (job.event === "media://task-progress" && job.title === "出图") || job.event === "storyboard://image-progress";
    if (picture) busy.add(job.shotId);
  }
  return busy;
});

// Counts every picture job of a shot that ended, so a view can refresh then.
export function endedPictureJobs(shotId: number): number {
  let ended = 0;
  for (const job of jobStore.jobs.values()) if (job.shotId === shotId && !job.running) ended += job.updatedAt;
  return ended;
}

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
