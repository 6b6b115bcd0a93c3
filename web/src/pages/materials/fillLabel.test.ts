import { describe, expect, it } from "vitest";
import { pictureLabel, pictureTypes, searchText } from "./fillLabel";

const item = (fields: Partial<Parameters<typeof pictureLabel>[0]>) => ({
  title: "", keywords: "", tags: [], description: "", visual_kind: "", ...fields,
});

describe("what 一键铺满 reads of a material", () => {
  it.each([
    [{ visual_kind: " 录屏 ", title: "销量柱状图" }, { label: "录屏", set: true }],
    [{ title: "销量柱状图" }, { label: "图表", set: false }],
    [{ keywords: "字幕 折线" }, { label: "图表", set: false }], // the first group in table order wins
    [{ tags: ["PPT"] }, { label: "课件", set: false }],
    [{ description: "示意图" }, { label: "", set: false }], // the description is not looked at
    [{ title: "产品实拍" }, { label: "", set: false }],
  ])("%j is labelled %j", (fields, expected) => {
    expect(pictureLabel(item(fields))).toEqual(expected);
  });

  it("searches title, keywords, tags, description and type, lower-cased", () => {
    expect(searchText(item({ title: "A面霜", keywords: "补水", tags: ["Skin", "x"], description: "D", visual_kind: "图表" }))).toBe(
      "a面霜 补水 skin x d 图表",
    );
  });

  it("labels a material by each word of the core's table as the first type that has a word in it", () => {
    expect(pictureTypes.map((type) => type.label)).toEqual(["图表", "文字卡", "课件", "板书", "录屏", "示意"]);
    for (const type of pictureTypes) {
      for (const word of type.words) {
        const first = pictureTypes.find((earlier) => earlier.words.some((other) => word.includes(other)));
        expect(pictureLabel(item({ title: `一张${word}` })).label).toBe(first?.label);
      }
    }
  });
});
