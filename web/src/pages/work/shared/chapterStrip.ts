// What a chapter already has for the storyboard, media, film and export tabs,
// and which step is not yet possible, with the program's own texts.
import type { RecordTypes } from "@/api/generated/catalogue";
import type { Job } from "@/stores/jobs";

export type Shot = RecordTypes["StoryboardShot"];
export type MediaTask = RecordTypes["MediaTask"];
export type FilmTask = RecordTypes["FilmTask"];

export interface ChapterStrip {
  shots: number;
  pictures: number;
  clips: number;
  speech: number;
  films: number;
}

function hasFile(path: unknown): boolean {
  return typeof path === "string" && path !== "";
}

// Shots with a picture; shots whose newest finished task of a kind left a
// file; finished films of the chapter.
export function chapterStrip(shots: Shot[], tasks: MediaTask[], films: FilmTask[]): ChapterStrip {
  const live = new Set(shots.map((shot) => shot.id));
  const done = (kind: string) =>
    new Set(tasks.filter((t) => t.kind === kind && t.status === "done" && hasFile(t.result_path) && live.has(t.shot_id)).map((t) => t.shot_id)).size;
  return {
    shots: shots.length,
    pictures: shots.filter((shot) => hasFile(shot.image_path)).length,
    clips: done("video"),
    speech: done("tts"),
    films: films.filter((film) => film.status === "done" && hasFile(film.result_path)).length,
  };
}

export type Step = "pictures" | "video" | "film" | "jianying";

// The text that says why a step cannot start yet, or "" when it can.
// `usesMaterials`: whether the work's type has 一键铺满 and materials; a work
// without them is not pointed to them.
export function stepBlocker(step: Step, strip: ChapterStrip, usesMaterials = true): string {
  switch (step) {
    case "pictures":
      if (strip.shots !== 0) return "";
      return usesMaterials ? "本章没有可 AI 出图的分镜（实拍类镜头请用「一键铺满/填充素材」）" : "本章还没有分镜：先用「AI 拆分镜」或「导入分镜」，再出图";
    case "video":
      return strip.pictures === 0 ? "本章没有已出图的分镜，无法生成视频（请先出图）" : "";
    case "film":
      return strip.clips === 0 ? "本章没有已出视频的分镜，无法合成成片（请先图生视频）" : "";
    case "jianying":
      if (strip.shots === 0) {
        return usesMaterials ? "本章还没有可导出的分镜，无法导出剪映草稿（请先给分镜填充素材或出图）" : "本章还没有可导出的分镜，无法导出剪映草稿（请先拆分镜并出图）";
      }
      return strip.pictures === 0 && strip.clips === 0 ? "本章还没有已出图的分镜，无法导出剪映草稿（请先出图）" : "";
  }
}

// Which job ends call for reading the chapter again: each end once (a job
// that ends again later under its key counts anew), only those of the
// chapter's shots, and none whose result a command's answer brings. The first
// call takes in the ends that were there before and answers false.
export function createEndFollower(answered: (job: Job) => boolean) {
  const seen = new Set<string>();
  let started = false;
  return (jobs: Iterable<Job>, shotIds: ReadonlySet<number>): boolean => {
    let reload = false;
    for (const job of jobs) {
      if (job.running) continue;
      const end = `${job.key}@${job.updatedAt}`;
      if (seen.has(end)) continue;
      seen.add(end);
      if (started && job.shotId !== undefined && shotIds.has(job.shotId) && !answered(job)) reload = true;
    }
    started = true;
    return reload;
  };
}

// The list with the shot as the command answered it, when the list holds it.
export function withShot(shots: Shot[], shot: Shot): Shot[] | null {
  const at = shots.findIndex((s) => s.id === shot.id);
  if (at < 0) return null;
  const next = shots.slice();
  next[at] = shot;
  return next;
}
