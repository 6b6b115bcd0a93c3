// Which shots are getting a picture now, from the app-wide job store: a
// single shot's picture task or the shot the chapter batch is working on.
import { computed } from "vue";
import { jobStore } from "@/app/jobs";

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
