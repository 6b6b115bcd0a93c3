// The chapters a whole-book run or a batch summary could not write, gathered
// from their progress events (the job store keeps only the last error). A
// new run starts with an empty list.
import { reactive } from "vue";
import type { BookGenProgress } from "@/api/events";
import { listen } from "@/api/events";

export interface FailedChapter {
  title: string;
  error: string;
}

export interface RunReport {
  failed: FailedChapter[];
  // What the finished run comes to, in words, or "" while it runs.
  outcome: string;
}

export function emptyReport(): RunReport {
  return { failed: [], outcome: "" };
}

export function applyRunProgress(report: RunReport, p: BookGenProgress): void {
  if (p.phase === "writing" && p.current === 0) Object.assign(report, emptyReport());
  if (p.phase === "chapter_failed") report.failed.push({ title: p.title, error: p.error });
  if (p.phase === "failed") {
    report.failed.push({ title: p.title, error: p.error });
    report.outcome = `第 ${p.current + 1}/${p.total} 章《${p.title}》失败，已停止`;
  }
  if (p.phase === "cancelled") report.outcome = `已停止：完成 ${p.current}/${p.total} 章`;
  if (p.phase === "ended") report.outcome = p.error ? `已完成 ${p.current}/${p.total} 章，${p.error}` : `已完成 ${p.current}/${p.total} 章`;
}

export const bookReport = reactive(emptyReport());
export const summaryReport = reactive(emptyReport());

let subscribed = false;
export function followRuns(onChapterDone: () => void): () => void {
  if (!subscribed) {
    subscribed = true;
    listen("ai://book-gen", (p) => applyRunProgress(bookReport, p));
    listen("ai://summary-gen", (p) => applyRunProgress(summaryReport, p));
  }
  const a = listen("ai://book-gen", (p) => {
    if (p.phase === "done") onChapterDone();
  });
  return a;
}
