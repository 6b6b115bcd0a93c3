import { describe, expect, it } from "vitest";
import type { RecordTypes } from "@/api/generated/catalogue";
import { batchItemsOf, batchRowsOf, columnsFor, contentTypeChoices, fileStem, packageCounts, rowsOf, safeFileName, sameRecords, splitArgs, wordsText } from "./works";

describe("the works list", () => {
  it("lays cards out in rows that fit the width, the last row holding the rest", () => {
    expect(columnsFor(0)).toBe(1);
    expect(columnsFor(650)).toBe(1);
    expect(columnsFor(664)).toBe(2);
    expect(columnsFor(1400)).toBe(4);
    const works = Array.from({ length: 1000 }, (_, index) => index);
    const rows = rowsOf(works, 3);
    expect(rows).toHaveLength(334);
    expect(rows[333]).toEqual([999]);
    expect(rows.flat()).toEqual(works);
  });

  it.each([
    ["the same works read again", [{ id: 1, title: "甲" }], [{ id: 1, title: "甲" }], true],
    ["a title changed", [{ id: 1, title: "甲" }], [{ id: 1, title: "乙" }], false],
    ["a work added", [{ id: 1, title: "甲" }], [{ id: 1, title: "甲" }, { id: 2, title: "乙" }], false],
    ["the same works in another order", [{ id: 1, title: "甲" }, { id: 2, title: "乙" }], [{ id: 2, title: "乙" }, { id: 1, title: "甲" }], false],
    ["no works either time", [], [], true],
  ])("keeps the list shown when read again: %s", (_, shown, read, same) => expect(sameRecords(shown, read)).toBe(same));

  it("offers the six content types by their labels in the dialog's order", () => {
    expect(contentTypeChoices.map((choice) => choice.label)).toEqual(["小说/漫剧", "科普视频", "带货口播", "教育课程", "儿童绘本", "自由创作"]);
  });

  it.each([
    [0, "0 字"],
    [9999, "9999 字"],
    [10000, "1 万字"],
    [123456, "12.3 万字"],
  ])("shows %i words as %s", (words, text) => expect(wordsText(words)).toBe(text));
});

describe("imports and exports", () => {
  it("sends a custom heading pattern as the rule regex, and a blank one as the built-in pattern", () => {
    expect(splitArgs("custom", "^卷.+")).toEqual({ rule: "regex", custom: "^卷.+" });
    expect(splitArgs("custom", "  ")).toEqual({ rule: "regex" });
    expect(splitArgs("blank", "^卷")).toEqual({ rule: "blank" });
  });

  it("names files after the work without characters file systems refuse", () => {
    expect(fileStem("/home/a/小说/星海.余烬.txt")).toBe("星海.余烬");
    expect(fileStem("C:\\books\\夜航船.md")).toBe("夜航船");
    expect(safeFileName('a/b:c*?"<>|', "zip")).toBe("a_b_c______.zip");
    expect(safeFileName("  ", "txt")).toBe("作品.txt");
  });

  it("sends back only the chosen batch units with the person's corrections", () => {
    const units = [
      { source: "/a.txt", suggested_title: "甲", meta: { genre: "仙侠", summary: "简介" }, chapters: [{ title: "一", word_count: 10 }, { title: "二", word_count: 5 }], has_front_matter: true, warning: "" },
      { source: "/b.txt", suggested_title: "乙", meta: null, chapters: [], has_front_matter: false, warning: "未能切分出章节" },
    ] as RecordTypes["BatchImportUnit"][];
    const rows = batchRowsOf(units);
    expect(rows.map((row) => [row.include, row.chapters, row.words, row.genre, row.warning])).toEqual([
      [true, 2, 15, "仙侠", ""],
      [false, 0, 0, "", "未能切分出章节"],
    ]);
    rows[0]!.title = "  甲传  ";
    expect(batchItemsOf(rows)).toEqual([{ source: "/a.txt", title: "甲传", summary: "简介", genre: "仙侠" }]);
  });

  it("tells what a package import brought in", () => {
    expect(packageCounts({ project_id: 1, title: "t", chapters: 3, characters: 2, worldbuilding: 1, timeline: 0, shots: 4, media: 5 })).toBe(
      "3 章 · 2 个角色 · 1 条世界观 · 0 条时间线 · 4 个分镜 · 5 个媒体文件",
    );
  });
});
