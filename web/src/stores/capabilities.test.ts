import { afterEach, describe, expect, it, vi } from "vitest";
import { capabilitiesOf, workTabs } from "./capabilities";

describe("what a content type offers", () => {
  const no = { hasStoryBible: false, hasImageGeneration: false, usesMaterials: false, bindsProduct: false, opensOnStoryboard: false };
  it.each([
    ["novel", { ...no, hasStoryBible: true, hasImageGeneration: true }],
    ["free", { ...no, hasStoryBible: true, hasImageGeneration: true, usesMaterials: true, opensOnStoryboard: true }],
    ["kids", { ...no, hasStoryBible: true, hasImageGeneration: true }],
    ["course", { ...no, hasImageGeneration: true, usesMaterials: true }],
    ["science_video", { ...no, hasImageGeneration: true, usesMaterials: true }],
    ["product", { ...no, usesMaterials: true, bindsProduct: true }],
    // As the core looks a type up: anything else is a novel.
    ["", { ...no, hasStoryBible: true, hasImageGeneration: true }],
    ["Product", { ...no, hasStoryBible: true, hasImageGeneration: true }],
    ["toString", { ...no, hasStoryBible: true, hasImageGeneration: true }],
    [null, { ...no, hasStoryBible: true, hasImageGeneration: true }],
  ])("%j offers %j", (contentType, expected) => {
    expect(capabilitiesOf(contentType)).toEqual(expected);
  });

  it("shows 设定集 only for a type with a story bible", () => {
    expect(workTabs("novel").map((tab) => tab.label)).toEqual(["概览", "章节", "设定集", "分镜", "视频与配音", "成片", "导出", "合规体检"]);
    expect(workTabs("course").some((tab) => tab.name === "bible")).toBe(false);
  });
});

describe("the page's rules come from the core's tables", () => {
  afterEach(() => {
    vi.doUnmock("@/api/generated/rules");
    vi.resetModules();
  });

  it("follows what the generated table says of a type and 一键铺满's picture words", async () => {
    const real = await vi.importActual<typeof import("@/api/generated/rules")>("@/api/generated/rules");
    vi.resetModules();
    vi.doMock("@/api/generated/rules", () => ({
      ...real,
      contentTypeTable: { ...real.contentTypeTable, kids: { hasStoryBible: false, hasImageGeneration: true, visualSource: "mixed", bindsProduct: false } },
      pictureTypes: [{ label: "动画", words: ["动画", "动效"] }, ...real.pictureTypes],
    }));
    const { capabilitiesOf: changed } = await import("./capabilities");
    const { pictureLabel, pictureTypes } = await import("@/pages/materials/fillLabel");
    expect(changed("kids")).toMatchObject({ hasStoryBible: false, usesMaterials: true });
    expect(changed("novel")).toEqual(capabilitiesOf("novel"));
    expect(pictureTypes[0].label).toBe("动画");
    const item = { title: "片头动效 柱状图", keywords: "", tags: [], description: "", visual_kind: "" };
    expect(pictureLabel(item)).toEqual({ label: "动画", set: false });
  });
});
