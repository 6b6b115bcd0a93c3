import { describe, expect, it } from "vitest";
import { chapterStrip, stepBlocker, type FilmTask, type MediaTask, type Shot } from "./chapterStrip";

const shot = (id: number, image_path: string | null = null) => ({ id, image_path }) as unknown as Shot;
const task = (shot_id: number, kind: string, status: string, result_path: string | null) =>
  ({ shot_id, kind, status, result_path }) as unknown as MediaTask;

describe("the chapter strip", () => {
  it("counts shots, pictures, clips and speech per shot, and finished films", () => {
    const strip = chapterStrip(
      [shot(1, "a.png"), shot(2, ""), shot(3, "c.png")],
      [
        task(1, "video", "done", "1.mp4"),
        task(1, "video", "done", "1b.mp4"), // a second clip of the same shot
        task(2, "video", "failed", null),
        task(3, "tts", "done", "3.mp3"),
        task(9, "video", "done", "gone.mp4"), // a shot no longer in the chapter
        task(3, "image", "done", "3.png"),
      ],
      [{ status: "done", result_path: "f.mp4" }, { status: "failed", result_path: null }] as unknown as FilmTask[],
    );
    expect(strip).toEqual({ shots: 3, pictures: 2, clips: 1, speech: 1, films: 1 });
  });

  it.each([
    ["video", { shots: 2, pictures: 0, clips: 0, speech: 0, films: 0 }, "本章没有已出图的分镜，无法生成视频（请先出图）"],
    ["video", { shots: 2, pictures: 1, clips: 0, speech: 0, films: 0 }, ""],
    ["film", { shots: 2, pictures: 2, clips: 0, speech: 0, films: 0 }, "本章没有已出视频的分镜，无法合成成片（请先图生视频）"],
    ["jianying", { shots: 0, pictures: 0, clips: 0, speech: 0, films: 0 }, "本章还没有可导出的分镜，无法导出剪映草稿（请先给分镜填充素材或出图）"],
    ["jianying", { shots: 3, pictures: 0, clips: 0, speech: 0, films: 0 }, "本章还没有已出图的分镜，无法导出剪映草稿（请先出图）"],
    ["jianying", { shots: 3, pictures: 1, clips: 0, speech: 0, films: 0 }, ""],
  ] as const)("%s with %j is blocked by %s", (step, strip, text) => {
    expect(stepBlocker(step, strip)).toBe(text);
  });

  it.each([
    ["pictures", true, "本章没有可 AI 出图的分镜（实拍类镜头请用「一键铺满/填充素材」）"],
    ["pictures", false, "本章还没有分镜：先用「AI 拆分镜」或「导入分镜」，再出图"],
    ["jianying", false, "本章还没有可导出的分镜，无法导出剪映草稿（请先拆分镜并出图）"],
  ] as const)("an empty %s step of a work that uses materials (%s) says %s", (step, usesMaterials, text) => {
    const empty = { shots: 0, pictures: 0, clips: 0, speech: 0, films: 0 };
    expect(stepBlocker(step, empty, usesMaterials)).toBe(text);
    expect(stepBlocker(step, empty, usesMaterials).includes("素材")).toBe(usesMaterials);
  });
});
