// What the overview computes: the editable information of a work, the input
// `update_project` takes from it, and which AI suggestions differ from it.
import type { ArgumentRecordTypes, RecordTypes } from "@/api/generated/catalogue";

export type Work = RecordTypes["Project"];

export const statusChoices = ["连载中", "草稿", "已完结"] as const;

export interface WorkInfo {
  title: string;
  genre: string;
  summary: string;
  word_goal: number;
  status: string;
}

export function infoOf(work: Work): WorkInfo {
  return {
    title: work.title,
    genre: work.genre ?? "",
    summary: work.summary ?? "",
    word_goal: work.word_goal ?? 0,
    status: work.status || "草稿",
  };
}

// `update_project` writes these five members and leaves everything else of
// the work as it is; an absent status would be stored as 草稿, so it is
// always sent.
export function updateInputOf(info: WorkInfo): ArgumentRecordTypes["ProjectInput"] {
  return {
    title: info.title,
    genre: info.genre,
    summary: info.summary,
    word_goal: Math.max(0, Math.round(info.word_goal || 0)),
    status: info.status,
  };
}

export type BlurbField = "title" | "genre" | "summary";

export const blurbFields: { field: BlurbField; label: string }[] = [
  { field: "title", label: "书名" },
  { field: "genre", label: "类型" },
  { field: "summary", label: "简介" },
];

// The suggested fields worth offering: non-blank and not what the form holds.
export function blurbOffers(draft: RecordTypes["BlurbDraft"], info: WorkInfo): { field: BlurbField; label: string; text: string }[] {
  return blurbFields
    .map(({ field, label }) => ({ field, label, text: draft[field] ?? "" }))
    .filter((offer) => offer.text.trim() !== "" && offer.text !== info[offer.field]);
}

// Word goal progress in percent (0 when no goal is set), capped at 100.
export function goalPercent(words: number, goal: number): number {
  if (!(goal > 0)) return 0;
  return Math.min(100, Math.floor((Math.max(0, words) / goal) * 100));
}
