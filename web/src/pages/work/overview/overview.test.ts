import { describe, expect, it } from "vitest";
import { blurbOffers, goalPercent, infoOf, updateInputOf, type Work } from "./overview";

const work = { id: 7, title: "夜航船", genre: "", summary: "旧简介", word_goal: 0, status: "", word_count: 0 } as Work;

describe("the overview's information", () => {
  it("always sends a status, since an absent one would be stored as 草稿", () => {
    const info = infoOf({ ...work, status: "连载中" });
    expect(updateInputOf(info)).toEqual({ title: "夜航船", genre: "", summary: "旧简介", word_goal: 0, status: "连载中" });
    expect(infoOf(work).status).toBe("草稿");
    expect(updateInputOf({ ...info, word_goal: -3.4 }).word_goal).toBe(0);
  });

  it("offers only the suggested fields that are filled and differ from the form", () => {
    const offers = blurbOffers({ title: "夜航船", genre: "悬疑", summary: " " }, infoOf(work));
    expect(offers).toEqual([{ field: "genre", label: "类型", text: "悬疑" }]);
  });

  it.each([
    [500, 0, 0],
    [500, 1000, 50],
    [2500, 1000, 100],
  ])("%i words of a goal of %i are %i%", (words, goal, percent) => expect(goalPercent(words, goal)).toBe(percent));
});
