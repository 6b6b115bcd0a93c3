import { describe, expect, it } from "vitest";
import type { Shot } from "../shared/chapterStrip";
import { doubleMapped, importRequest, insertedAfter, lossWarning, mediaPathOf, mergedMapping, movedIds, shotForm, shotInput, splitNames } from "./storyboard";

describe("the shot editor", () => {
  it("sends every field of the shot, so an edit never empties one it did not touch", () => {
    const shot = {
      id: 7, project_id: 1, chapter_id: 2, shot_no: 3, scene: "码头", shot_type: "近景", characters: ["林舟"], action: "回头",
      dialogue: "走吧", narration: "", emotion: "坚定", camera: "推", angle: "平视", composition: "三分", lens: "50mm", lighting: "逆光",
      speaker: "林舟", image_prompt: "少年回头", negative_prompt: "", notes: "雨", video_prompt: "缓推", source: "legacy",
    } as unknown as Shot;
    const input = shotInput(1, 2, { ...shotForm(shot), characters: splitNames("林舟， 阿梨、") });
    expect(input).toMatchObject({ project_id: 1, chapter_id: 2, shot_no: 3, scene: "码头", lighting: "逆光", video_prompt: "缓推", notes: "雨", characters: ["林舟", "阿梨"] });
    // A shot's source stays its own: an old shot refuses any.
    expect(input).not.toHaveProperty("source");
    expect(Object.keys(input)).toHaveLength(21);
  });
});

describe("the order of shots", () => {
  it.each([
    [[1, 2, 3, 4], 0, 2, [2, 3, 1, 4]],
    [[1, 2, 3, 4], 3, 0, [4, 1, 2, 3]],
    [[1, 2, 3], 1, 1, [1, 2, 3]],
    [[1, 2, 3], 5, 0, [1, 2, 3]],
  ])("moving in %j from %i to %i gives %j", (ids, from, to, expected) => {
    expect(movedIds(ids, from, to)).toEqual(expected);
  });

  it("puts an inserted shot right after the one it was inserted after, or last", () => {
    expect(insertedAfter([1, 2, 3, 9], 2, 9)).toEqual([1, 2, 9, 3]);
    expect(insertedAfter([1, 2, 3, 9], 3, 9)).toEqual([1, 2, 3, 9]);
    expect(insertedAfter([1, 2], 42, 9)).toEqual([1, 2, 9]);
  });
});

describe("the import", () => {
  const options = { format: "table" as const, sheet: "分镜", hasHeader: false, promptsSplit: "paragraph" as const };

  it("asks with the person's options and sends an unmapped column as no field", () => {
    expect(importRequest({ filePath: "/tmp/a.xlsx" }, options, [{ header: "A", field: "scene" }, { header: "B", field: "" }])).toEqual({
      format: "table", file_path: "/tmp/a.xlsx", sheet: "分镜", has_header: false, prompts_split: "paragraph",
      column_map: [{ header: "A", field: "scene" }, { header: "B", field: null }],
    });
    expect(importRequest({ text: "x" }, { ...options, sheet: null }, [])).toEqual({ format: "table", text: "x", has_header: false, prompts_split: "paragraph" });
  });

  it("keeps the fields the person chose over what a new reading found, column by column", () => {
    const found = [{ header: "镜", field: "shot_no" }, { header: "说明", field: null }, { header: "新列", field: "notes" }];
    const chosen = [{ header: "说明", field: "action" }, { header: "镜", field: null }, { header: "旧列", field: "scene" }];
    expect(mergedMapping(found, chosen)).toEqual([{ header: "镜", field: null }, { header: "说明", field: "action" }, { header: "新列", field: "notes" }]);
  });

  it("names fields that two columns are mapped to", () => {
    expect(doubleMapped([{ header: "a", field: "action" }, { header: "b", field: "action" }, { header: "c", field: null }, { header: "d", field: "scene" }])).toEqual(["action"]);
  });
});

describe("what the page warns of and where pictures are", () => {
  it("says what a replace would lose, and nothing for an empty chapter", () => {
    expect(lossWarning({ shots: 0, shots_with_image: 0, user_images: 0, videos: 0, audios: 0 })).toBe("");
    expect(lossWarning({ shots: 5, shots_with_image: 3, user_images: 1, videos: 2, audios: 0 })).toBe(
      "本章现有 5 镜、3 张图（其中自己上传 1 张）、2 段视频，替换或清空后会丢失这些内容。",
    );
  });

  it("places a relative media path under the data folder and keeps an absolute one", () => {
    expect(mediaPathOf("/home/a/data/", "storyboard_images/1.png")).toBe("/home/a/data/storyboard_images/1.png");
    expect(mediaPathOf("/home/a/data", "/tmp/x.png")).toBe("/tmp/x.png");
  });
});
