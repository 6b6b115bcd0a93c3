// The film tab's fixed choices and the variant parameter document as the
// editor fills it.
import type { JsonValue } from "@/api/generated/catalogue";

export const transitions: { value: string; label: string }[] = [
  { value: "none", label: "无转场" },
  { value: "fade", label: "叠化" },
  { value: "fadeblack", label: "黑场" },
  { value: "fadewhite", label: "白场" },
  { value: "slideleft", label: "滑动（向左）" },
  { value: "slideright", label: "滑动（向右）" },
  { value: "wipeleft", label: "擦除" },
  { value: "circleopen", label: "圆形展开" },
  { value: "smoothleft", label: "平滑左移" },
];

export interface VariantForm {
  name: string;
  seed: number;
  transition: string;
  transitionSecs: number;
  // "" follows the work's setting.
  subtitleBurn: "" | "on" | "off";
  subtitleStyle: string;
  bgmMode: "inherit" | "none" | "file";
  bgmPath: string;
  // null keeps the work's volume.
  bgmVolume: number | null;
  openingShotId: number | null;
  shuffleShotIds: number[];
}

export function emptyVariantForm(): VariantForm {
  return {
    name: "",
    seed: 0,
    transition: "fade",
    transitionSecs: 0.3,
    subtitleBurn: "",
    subtitleStyle: "",
    bgmMode: "inherit",
    bgmPath: "",
    bgmVolume: null,
    openingShotId: null,
    shuffleShotIds: [],
  };
}

type Json = Record<string, unknown>;

function record(value: unknown): Json {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Json) : {};
}

// The editor's values from a stored document; what the document leaves out
// takes the defaults the core applies.
export function variantFormFrom(name: string, seed: number, params: unknown): VariantForm {
  const p = record(params);
  const transition = record(p.transition);
  const subtitle = record(p.subtitle);
  const bgm = record(p.bgm);
  const form = emptyVariantForm();
  form.name = name;
  form.seed = seed;
  if (typeof transition.name === "string") form.transition = transition.name.trim() === "" ? "none" : transition.name;
  if (typeof transition.secs === "number") form.transitionSecs = transition.secs;
  if (typeof subtitle.burn === "boolean") form.subtitleBurn = subtitle.burn ? "on" : "off";
  if (typeof subtitle.style === "string") form.subtitleStyle = subtitle.style;
  if (bgm.mode === "none" || bgm.mode === "file") form.bgmMode = bgm.mode;
  if (typeof bgm.path === "string") form.bgmPath = bgm.path;
  if (typeof bgm.volume === "number") form.bgmVolume = bgm.volume;
  if (typeof p.opening_shot_id === "number") form.openingShotId = p.opening_shot_id;
  if (Array.isArray(p.shuffle_shot_ids)) form.shuffleShotIds = p.shuffle_shot_ids.filter((id): id is number => typeof id === "number");
  return form;
}

// The parameter document for create and update: only what the person set.
export function variantParams(form: VariantForm): { [key: string]: JsonValue } {
  const params: { [key: string]: JsonValue } = { version: 1, transition: { name: form.transition, secs: form.transitionSecs } };
  const subtitle: { [key: string]: JsonValue } = {};
  if (form.subtitleBurn !== "") subtitle.burn = form.subtitleBurn === "on";
  if (form.subtitleStyle !== "") subtitle.style = form.subtitleStyle;
  if (Object.keys(subtitle).length > 0) params.subtitle = subtitle;
  const bgm: { [key: string]: JsonValue } = { mode: form.bgmMode };
  if (form.bgmMode === "file") bgm.path = form.bgmPath;
  if (form.bgmVolume !== null && form.bgmMode !== "none") bgm.volume = form.bgmVolume;
  params.bgm = bgm;
  if (form.openingShotId !== null) params.opening_shot_id = form.openingShotId;
  if (form.shuffleShotIds.length > 0) params.shuffle_shot_ids = [...form.shuffleShotIds];
  return params;
}

// The seed a new variant gets: the largest integer a page number holds exactly
// bounds it.
export function randomSeed(random: () => number = Math.random): number {
  return Math.floor(random() * Number.MAX_SAFE_INTEGER);
}

// What 字幕与画幅 says of burning subtitles, in step with the ffmpeg banner
// above it: the font and the subtitle filter are only checked while burning
// is on, so with it off nothing is "未就绪"; with it on and no ffmpeg found
// the filter could not be checked.
export function subtitleReadiness(options: { burn: boolean; font_ready: boolean; filter_status: string }): string {
  if (!options.burn) return "未开启烧录字幕：成片不烧字幕，不需要字体和字幕滤镜。";
  const font = options.font_ready ? "字体：已就绪" : "字体：未就绪";
  const filter =
    options.filter_status === "available"
      ? "字幕滤镜：可用"
      : options.filter_status === "unavailable"
        ? "字幕滤镜：当前 ffmpeg 不支持字幕烧录"
        : "字幕滤镜：未检测（还没有 ffmpeg，装好后再检测）";
  return `${font} · ${filter}`;
}
