// What the chapter pages compute from texts and lists.
import { diffChars, diffLines } from "diff";
import type { RecordTypes } from "@/api/generated/catalogue";

type Chapter = RecordTypes["Chapter"];

// Characters that are not white space (JavaScript's \s), as the core counts
// words. Counted by UTF-16 unit, a surrogate pair as one character: a
// 200,000-character chapter takes about a millisecond.
export function wordCount(text: string): number {
  let count = 0;
  let highBefore = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    const pairEnd = highBefore && c >= 0xdc00 && c <= 0xdfff;
    highBefore = c >= 0xd800 && c <= 0xdbff;
    if (!pairEnd && !isSpace(c)) count++;
  }
  return count;
}

function isSpace(c: number): boolean {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

// The chapters whole-book generation would write: a 章纲 and no text yet.
export function awaitingGeneration(chapters: Pick<Chapter, "outline" | "content">[]): number {
  return chapters.filter((c) => c.outline.trim() !== "" && c.content.trim() === "").length;
}

export const noChapterToGenerate = "没有待生成的章节（需「有章纲、正文为空」；可先用 AI 生成大纲建立带章纲的章节）";

// The new order after moving the chapter at `from` to `to`, and the updates
// that give it: every chapter whose order_index is not its new position.
export function reorderUpdates<T extends { id: number; order_index: number }>(
  chapters: T[],
  from: number,
  to: number,
): { order: T[]; updates: { id: number; order_index: number }[] } {
  const order = chapters.slice();
  if (from < 0 || from >= order.length || to < 0 || to >= order.length || from === to) return { order, updates: [] };
  const [moved] = order.splice(from, 1);
  order.splice(to, 0, moved!);
  const updates = order.flatMap((c, index) => (c.order_index === index ? [] : [{ id: c.id, order_index: index }]));
  return { order, updates };
}

// Where an AI suggestion goes: after the selection (or at the cursor), or in
// place of the selection. Answers the range it replaces.
export function suggestionRange(start: number, end: number, replace: boolean): { from: number; to: number } {
  return { from: replace ? start : end, to: end };
}

export interface DiffLine {
  kind: "same" | "removed" | "added";
  text: string;
}

// A diff of Chinese prose by character: one word changed in a paragraph marks
// that word, not the whole line (铜铃 → 风铃 marks 铜 and 风). A comparison
// that would take too long (texts that differ almost everywhere) falls back
// to whole lines.
export function textDiff(before: string, after: string): DiffLine[] {
  const parts = diffChars(before, after, { timeout: 1500 }) ?? diffLines(before, after);
  return parts.map((part) => ({ kind: part.added ? "added" : part.removed ? "removed" : "same", text: part.value }));
}

// The characters a diff marks as changed.
export function changedCharacters(diff: DiffLine[]): number {
  return diff.filter((part) => part.kind !== "same").reduce((sum, part) => sum + [...part.text].length, 0);
}

// The source of the version the editor keeps of text written elsewhere while
// the person was typing (the core's own write before it is "ai_revise").
export const outsideVersionSource = "outside_edit";
// The source of the version of the editor's own unsaved text, kept before the
// person is asked about text written elsewhere.
export const unsavedVersionSource = "unsaved_edit";

export const versionSources: { value: string; label: string }[] = [
  { value: "manual", label: "手动快照" },
  { value: outsideVersionSource, label: "别处改过的正文" },
  { value: unsavedVersionSource, label: "当时编辑器里未保存的正文" },
  { value: "ai_chapter", label: "AI 写本章前" },
  { value: "ai_revise", label: "AI 修订前" },
  { value: "ai_candidate", label: "采纳候选前" },
  { value: "rename", label: "角色改名前" },
];

export function sourceLabel(source: string): string {
  return versionSources.find((s) => s.value === source)?.label ?? source;
}

// The label of the version at `index` of a list newest first. A client's
// write over the chapter keeps the text it replaced as "ai_revise"; when the
// editor then kept the client's text (the next newer version), that one is
// the text before the change elsewhere, and says so.
export function versionLabel(versions: { source: string }[], index: number): string {
  const source = versions[index]?.source ?? "";
  if (source === "ai_revise" && versions[index - 1]?.source === outsideVersionSource) return "别处修改前的正文";
  return sourceLabel(source);
}
