import { describe, expect, it } from "vitest";
import { emptyVariantForm, randomSeed, variantFormFrom, variantParams } from "./filmOptions";

describe("the variant editor's parameter document", () => {
  it("sends only what the person set, with the version and transition always", () => {
    expect(variantParams(emptyVariantForm())).toEqual({ version: 1, transition: { name: "fade", secs: 0.3 }, bgm: { mode: "inherit" } });
    const form = { ...emptyVariantForm(), subtitleBurn: "off" as const, subtitleStyle: "box", bgmMode: "file" as const, bgmPath: "project_bgm/a.mp3", bgmVolume: 0.4, openingShotId: 7, shuffleShotIds: [8, 9] };
    expect(variantParams(form)).toEqual({
      version: 1,
      transition: { name: "fade", secs: 0.3 },
      subtitle: { burn: false, style: "box" },
      bgm: { mode: "file", path: "project_bgm/a.mp3", volume: 0.4 },
      opening_shot_id: 7,
      shuffle_shot_ids: [8, 9],
    });
    // No music has no volume.
    expect(variantParams({ ...form, bgmMode: "none" }).bgm).toEqual({ mode: "none" });
  });

  it.each([
    ["a stored document", { transition: { name: "wipeleft", secs: 1 }, subtitle: { burn: true }, bgm: { mode: "none" }, opening_shot_id: 3, shuffle_shot_ids: [4, "x", 5] },
      { transition: "wipeleft", transitionSecs: 1, subtitleBurn: "on", bgmMode: "none", openingShotId: 3, shuffleShotIds: [4, 5] }],
    ["an empty transition name (no transition)", { transition: { name: " " } }, { transition: "none" }],
    ["a document that is not an object", "broken", { transition: "fade", bgmMode: "inherit", shuffleShotIds: [] }],
  ])("reads %s back into the editor", (_name, params, expected) => {
    expect(variantFormFrom("A", 5, params)).toMatchObject({ name: "A", seed: 5, ...expected });
  });

  it("draws seeds the page's numbers hold exactly", () => {
    expect(randomSeed(() => 0.999999999999)).toBeLessThanOrEqual(Number.MAX_SAFE_INTEGER);
    expect(Number.isSafeInteger(randomSeed())).toBe(true);
  });
});
