// What the storyboard tab computes for itself: the full input of a shot for
// an edit (an update empties every field it is not given), the order after a
// drag, the import's request and column mapping, and which step can start.
import type { ArgumentRecordTypes, RecordTypes } from "@/api/generated/catalogue";
import type { Shot } from "../shared/chapterStrip";

export type ShotDraft = RecordTypes["ShotDraft"];

export type TextField =
  | "scene"
  | "shot_type"
  | "visual_kind"
  | "action"
  | "dialogue"
  | "narration"
  | "emotion"
  | "camera"
  | "angle"
  | "composition"
  | "lens"
  | "lighting"
  | "speaker"
  | "image_prompt"
  | "negative_prompt"
  | "video_prompt"
  | "notes";

// Every text field of a shot with the name its column goes by, in the order
// the editor shows them. Long fields get a text area.
export const shotTextFields: { key: TextField; label: string; long?: boolean }[] = [
  { key: "scene", label: "场景" },
  { key: "shot_type", label: "景别" },
  { key: "visual_kind", label: "画面类型" },
  { key: "action", label: "动作", long: true },
  { key: "dialogue", label: "对白", long: true },
  { key: "speaker", label: "说话人" },
  { key: "narration", label: "旁白", long: true },
  { key: "emotion", label: "情绪" },
  { key: "camera", label: "运镜" },
  { key: "angle", label: "机位" },
  { key: "composition", label: "构图" },
  { key: "lens", label: "焦段" },
  { key: "lighting", label: "光线" },
  { key: "image_prompt", label: "画面提示词", long: true },
  { key: "negative_prompt", label: "反向提示词", long: true },
  { key: "video_prompt", label: "视频提示词", long: true },
  { key: "notes", label: "备注", long: true },
];

export const shotTypes = ["远景", "全景", "中景", "近景", "特写"];

export interface ShotForm extends Record<TextField, string> {
  shot_no: number;
  characters: string[];
}

export function shotForm(shot: Shot): ShotForm {
  const form = { shot_no: shot.shot_no, characters: [...(shot.characters as string[])] } as ShotForm;
  for (const { key } of shotTextFields) form[key] = String((shot as Record<string, unknown>)[key] ?? "");
  return form;
}

// The whole shot as the editor sends it. No source: the shot keeps its own
// (a shot from before sources were kept refuses any).
export function shotInput(projectId: number, chapterId: number, form: ShotForm): ArgumentRecordTypes["StoryboardShotInput"] {
  const input: ArgumentRecordTypes["StoryboardShotInput"] = {
    project_id: projectId,
    chapter_id: chapterId,
    shot_no: form.shot_no,
    characters: form.characters.map((name) => name.trim()).filter((name) => name !== ""),
  };
  for (const { key } of shotTextFields) input[key] = form[key];
  return input;
}

// Names typed as one text ("林舟，阿梨") and back.
export function splitNames(text: string): string[] {
  return text
    .split(/[,，、;；\s]+/)
    .map((name) => name.trim())
    .filter((name) => name !== "");
}

// The ids after the shot at `from` was dropped on the row at `to`.
export function movedIds(ids: number[], from: number, to: number): number[] {
  if (from === to || from < 0 || from >= ids.length || to < 0 || to >= ids.length) return [...ids];
  const next = [...ids];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}

// The ids with a new shot (appended last by the core) placed right after
// the shot `afterId`.
export function insertedAfter(ids: number[], afterId: number, newId: number): number[] {
  const rest = ids.filter((id) => id !== newId);
  const at = rest.indexOf(afterId);
  if (at < 0) return [...rest, newId];
  return [...rest.slice(0, at + 1), newId, ...rest.slice(at + 1)];
}

// ---- import ----

export type ImportFormat = "auto" | "json" | "table" | "blocks" | "prompts";

export const importFormats: { value: ImportFormat; label: string }[] = [
  { value: "auto", label: "自动" },
  { value: "json", label: "JSON" },
  { value: "table", label: "表格" },
  { value: "blocks", label: "分块文本" },
  { value: "prompts", label: "提示词清单" },
];

// The fields a column can be mapped to ("" leaves it out).
export const importFields: { value: string; label: string }[] = [
  { value: "", label: "（不导入）" },
  { value: "shot_no", label: "镜号" },
  { value: "characters", label: "角色" },
  ...shotTextFields.map(({ key, label }) => ({ value: key, label })),
];

export type ColumnMapEntry = RecordTypes["ColumnMapEntry"];

export interface ImportOptions {
  format: ImportFormat;
  sheet: string | null;
  hasHeader: boolean;
  promptsSplit: "line" | "paragraph";
}

export type ImportSource = { text: string } | { filePath: string };

export function importRequest(source: ImportSource, options: ImportOptions, columnMap: ColumnMapEntry[]): ArgumentRecordTypes["ImportParseRequest"] {
  const request: ArgumentRecordTypes["ImportParseRequest"] = {
    format: options.format,
    has_header: options.hasHeader,
    prompts_split: options.promptsSplit,
  };
  if ("text" in source) request.text = source.text;
  else request.file_path = source.filePath;
  if (options.sheet) request.sheet = options.sheet;
  if (columnMap.length > 0) request.column_map = columnMap.map(({ header, field }) => ({ header, field: field || null }));
  return request;
}

// The person's mapping over the columns of a new preview: a column keeps the
// field the person chose for it, the others take what the import found.
export function mergedMapping(previewMapping: ColumnMapEntry[], chosen: ColumnMapEntry[]): ColumnMapEntry[] {
  const byHeader = new Map(chosen.map((entry) => [entry.header, entry.field]));
  return previewMapping.map(({ header, field }) => ({ header, field: byHeader.has(header) ? byHeader.get(header)! || null : field }));
}

// Fields that more than one column is mapped to: the import keeps one.
export function doubleMapped(mapping: ColumnMapEntry[]): string[] {
  const seen = new Map<string, number>();
  for (const { field } of mapping) if (field) seen.set(field, (seen.get(field) ?? 0) + 1);
  return [...seen].filter(([, count]) => count > 1).map(([field]) => field);
}

export function fieldLabel(field: string | null): string {
  return importFields.find((option) => option.value === (field ?? ""))?.label ?? field ?? "";
}

// A short line for a draft in a review list.
export function draftSummary(draft: ShotDraft): string {
  return [draft.action, draft.dialogue, draft.narration, draft.image_prompt].find((text) => text && text.trim() !== "") ?? "";
}

// ---- steps ----

export type Summary = RecordTypes["ChapterArtifactSummary"];

// What a replace or a clear would lose, or "" when the chapter has nothing.
export function lossWarning(summary: Summary): string {
  if (summary.shots === 0) return "";
  const parts = [`${summary.shots} 镜`];
  if (summary.shots_with_image > 0) parts.push(`${summary.shots_with_image} 张图（其中自己上传 ${summary.user_images} 张）`);
  if (summary.videos > 0) parts.push(`${summary.videos} 段视频`);
  if (summary.audios > 0) parts.push(`${summary.audios} 段配音`);
  return `本章现有 ${parts.join("、")}，替换或清空后会丢失这些内容。`;
}

// The absolute path of a media file the core names relative to its data folder.
export function mediaPathOf(dataDir: string, path: string): string {
  if (path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path)) return path;
  return `${dataDir.replace(/[\\/]+$/, "")}/${path}`;
}

// Art-style presets: a name and the style text the pictures are drawn with.
// Empty is the default webtoon style.
export const artStylePresets: { label: string; value: string }[] = [
  { label: "默认（韩式网漫）", value: "" },
  {
    label: "韩漫·写实身材+动漫脸",
    value: "韩漫·写实身材+动漫脸：韩式网漫画风，动漫二次元脸、干净描线、赛璐璐上色，人体比例与姿态写实自然，竖屏半身",
  },
  {
    label: "赛璐璐·保底",
    value: "赛璐璐·保底：日式赛璐璐动画画风，平涂上色、清晰描线、二次元人物，简洁背景，明亮色彩",
  },
  { label: "国漫·厚涂", value: "国漫厚涂画风，二次元人物，厚涂上色，细腻光影，东方审美" },
  { label: "儿童绘本", value: "儿童绘本插画风格，柔和水彩，圆润可爱的卡通造型，温暖明亮色彩" },
  { label: "写实摄影", value: "写实摄影风格，真实光影，电影感构图，高清细节" },
];
