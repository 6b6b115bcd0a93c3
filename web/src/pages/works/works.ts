// What the works page computes: card rows for the list, split-rule arguments,
// default titles and file names, the batch items sent back after a preview.
import type { ArgumentRecordTypes, RecordTypes } from "@/api/generated/catalogue";
import { contentTypeLabels, type ContentType } from "@/stores/capabilities";

// The generated record leaves out members the core omits when absent.
export type Work = RecordTypes["Project"] & { product_id?: number | null };

// The content types in the order the new-work dialog offers them.
export const contentTypeChoices: { value: ContentType; label: string }[] = (
  ["novel", "science_video", "product", "course", "kids", "free"] as const
).map((value) => ({ value, label: contentTypeLabels[value] }));

export function contentTypeLabel(contentType: string | null | undefined): string {
  return contentTypeLabels[(contentType ?? "novel") as ContentType] ?? contentTypeLabels.novel;
}

// Rows of cards for the virtual list: as many cards per row as fit.
export function columnsFor(width: number, minCardWidth = 320, gap = 12): number {
  if (!(width > 0)) return 1;
  return Math.max(1, Math.floor((width + gap) / (minCardWidth + gap)));
}

// What a card's menu offers, in its order.
export type WorkCommand = "export-novel" | "export-package" | "bin";

export const workCommands: { command: WorkCommand; label: string; divided?: boolean }[] = [
  { command: "export-novel", label: "导出正文" },
  { command: "export-package", label: "导出工程包" },
  { command: "bin", label: "移到回收站", divided: true },
];

// Whether a list read again holds the same records as the one shown: then
// the page keeps the one it has, and nothing on screen is drawn again.
export function sameRecords<T>(shown: readonly T[], read: readonly T[]): boolean {
  return shown.length === read.length && shown.every((record, at) => JSON.stringify(record) === JSON.stringify(read[at]));
}

export function rowsOf<T>(items: readonly T[], columns: number): T[][] {
  const perRow = Math.max(1, Math.floor(columns));
  const rows: T[][] = [];
  for (let start = 0; start < items.length; start += perRow) rows.push(items.slice(start, start + perRow));
  return rows;
}

// Split rules as a person chooses them; 「自定义正则」 is the rule "regex"
// with the person's own heading pattern.
export type SplitChoice = "regex" | "blank" | "markdown" | "custom";

export const splitChoices: { value: SplitChoice; label: string }[] = [
  { value: "regex", label: "按章节标题（第一章 / Chapter 1）" },
  { value: "blank", label: "按空行分段（连续两个空行）" },
  { value: "markdown", label: "按 Markdown 标题（# / ##）" },
  { value: "custom", label: "自定义正则" },
];

export function splitArgs(choice: SplitChoice, custom: string): { rule: string; custom?: string } {
  if (choice === "custom") return custom.trim() === "" ? { rule: "regex" } : { rule: "regex", custom };
  return { rule: choice };
}

// The last part of a path, and a file's name without its extension.
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.length === 0 ? "" : parts[parts.length - 1]!;
}

export function fileStem(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

// A file name offered in the save dialog: the work's title without the
// characters file systems refuse.
export function safeFileName(title: string, extension: string): string {
  const cleaned = title.replace(/[\\/:*?"<>|\u0000-\u001f]/g, "_").trim();
  return `${cleaned === "" ? "作品" : cleaned}.${extension}`;
}

export type NovelFormat = "txt" | "md" | "zip";

export const novelFormats: { value: NovelFormat; label: string; filter: string }[] = [
  { value: "txt", label: "纯文本 (.txt)", filter: "文本" },
  { value: "md", label: "Markdown (.md)", filter: "Markdown" },
  { value: "zip", label: "压缩包 (.zip，含正文与设定集)", filter: "ZIP 压缩包" },
];

export type ExportOptions = ArgumentRecordTypes["ExportOptions"];

// One previewed unit of a batch import as the person corrects it.
export interface BatchRow {
  source: string;
  include: boolean;
  title: string;
  genre: string;
  summary: string;
  chapters: number;
  words: number;
  hasFrontMatter: boolean;
  warning: string;
}

interface UnitMeta {
  title?: string;
  genre?: string;
  summary?: string;
}

export function batchRowsOf(units: readonly RecordTypes["BatchImportUnit"][]): BatchRow[] {
  return units.map((unit) => {
    const meta = (unit.meta ?? {}) as UnitMeta;
    const chapters = (unit.chapters ?? []) as RecordTypes["ChapterPreview"][];
    return {
      source: unit.source,
      include: chapters.length > 0,
      title: unit.suggested_title,
      genre: meta.genre ?? "",
      summary: meta.summary ?? "",
      chapters: chapters.length,
      words: chapters.reduce((sum, chapter) => sum + (chapter.word_count ?? 0), 0),
      hasFrontMatter: unit.has_front_matter,
      warning: unit.warning ?? "",
    };
  });
}

export type BatchImportItem = ArgumentRecordTypes["BatchImportItem"];

export function batchItemsOf(rows: readonly BatchRow[]): BatchImportItem[] {
  return rows
    .filter((row) => row.include)
    .map((row) => ({ source: row.source, title: row.title.trim(), summary: row.summary, genre: row.genre }));
}

// What a package import brought in, as one line.
export type PackageImport = RecordTypes["PackageImportResult"] & { warnings?: string[] };

export function packageCounts(result: PackageImport): string {
  return [
    `${result.chapters} 章`,
    `${result.characters} 个角色`,
    `${result.worldbuilding} 条世界观`,
    `${result.timeline} 条时间线`,
    `${result.shots} 个分镜`,
    `${result.media} 个媒体文件`,
  ].join(" · ");
}

// What a work's stored fields are called on its card and in the notice.
const fieldNames: Record<string, string> = {
  title: "书名",
  genre: "类型",
  summary: "简介",
  word_goal: "目标字数",
  status: "状态",
  cover_path: "封面",
  art_style: "画风",
  style_prompt: "风格提示词",
  style_sample: "风格样文",
  bgm_path: "背景音乐",
  bgm_volume: "背景音乐音量",
  content_type: "作品类型",
  word_count: "字数（其中某一章的字数）",
  chapter_count: "章数",
  created_at: "创建时间",
  updated_at: "更新时间",
  product_id: "关联商品",
};

export function unreadable(work: Work, field: string): boolean {
  return work.unreadable?.includes(field) ?? false;
}

// The line over the list when a stored value of some work could not be read
// (written by another program or an old version): which works and which of
// their values show as unknown. Empty when every value was read.
export function unreadableNotice(works: readonly Work[]): string {
  const places = works
    .filter((work) => (work.unreadable?.length ?? 0) > 0)
    .map((work) => {
      const title = unreadable(work, "title") ? `编号 ${work.id} 的作品` : `《${work.title}》`;
      return `${title}的${work.unreadable!.map((field) => fieldNames[field] ?? field).join("、")}`;
    });
  if (places.length === 0) return "";
  return `有些数据读不出来（可能由别的程序或旧版本写入，数据未改动），先显示为未知：${places.join("；")}。`;
}

// 12,345 字 reads better as 1.2 万字 on a card.
export function wordsText(words: number | null | undefined): string {
  const count = words ?? 0;
  if (count >= 10000) return `${(count / 10000).toFixed(1).replace(/\.0$/, "")} 万字`;
  return `${count} 字`;
}
