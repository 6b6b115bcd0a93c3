import { describe, expect, it } from "vitest";
import { changedRegions, compareLimits, markPair, rowStarts } from "./textChanges";

// The length of the longest common subsequence, the plain way.
function lcs(a: string, b: string): number {
  let row = new Array<number>(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i++) {
    const next = new Array<number>(b.length + 1).fill(0);
    for (let j = 1; j <= b.length; j++) next[j] = a[i - 1] === b[j - 1] ? row[j - 1]! + 1 : Math.max(row[j]!, next[j - 1]!);
    row = next;
  }
  return row[b.length]!;
}

// Both texts rebuilt from the regions: what lies between them is the same on
// both sides, and the regions cover the rest in order.
function checkRegions(before: string, after: string) {
  const found = changedRegions(before, after);
  expect(found).not.toBeNull();
  const regions = found ?? [];
  let a = 0;
  let b = 0;
  for (const [a0, a1, b0, b1] of regions) {
    expect(a0).toBeGreaterThanOrEqual(a);
    expect(a1).toBeGreaterThanOrEqual(a0);
    expect(b1).toBeGreaterThanOrEqual(b0);
    expect(before.slice(a, a0)).toBe(after.slice(b, b0));
    a = a1;
    b = b1;
  }
  expect(before.slice(a)).toBe(after.slice(b));
  return regions;
}

function seeded(seed: number) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

describe("where two texts differ", () => {
  it.each([
    ["one word in a paragraph", "铜铃响了。", "风铃响了。", [["铜", "风"]]],
    ["an addition at the end", "雨停了。", "雨停了，天晴了。", [["", "，天晴了"]]],
    ["a removal at the start", "夜里，雨停了。", "雨停了。", [["夜里，", ""]]],
    ["the same texts", "雨停了。\n风起了。", "雨停了。\n风起了。", []],
    ["an empty text before", "", "新的一章。", [["", "新的一章。"]]],
    ["an empty text after", "旧的一章。", "", [["旧的一章。", ""]]],
    ["a line added between lines", "甲。\n丙。\n", "甲。\n乙。\n丙。\n", [["", "乙。\n"]]],
    ["a line removed", "甲。\n乙。\n丙。", "甲。\n丙。", [["乙。\n", ""]]],
    ["lines edited in place, each on its own", "铜铃。\n不变。\n风停。", "风铃。\n不变。\n风起。", [["铜", "风"], ["停", "起"]]],
    ["a character of two UTF-16 units", "𠀀字", "𠀁字", [["𠀀", "𠀁"]]],
    ["a character of two units beside the same one", "𠀀𠀀", "𠀀𠀁", [["𠀀", "𠀁"]]],
  ])("%s", (_, before, after, expected) => {
    const regions = checkRegions(before, after);
    expect(regions.map(([a0, a1, b0, b1]) => [before.slice(a0, a1), after.slice(b0, b1)])).toEqual(expected);
  });

  it("finds a shortest edit of any pair of lines (checked against the plain way)", () => {
    const random = seeded(7);
    for (let round = 0; round < 300; round++) {
      const word = (length: number) => Array.from({ length }, () => "abc"[Math.floor(random() * 3)]).join("");
      const before = word(Math.floor(random() * 40));
      const after = word(Math.floor(random() * 40));
      const regions = checkRegions(before, after);
      const edits = regions.reduce((sum, [a0, a1, b0, b1]) => sum + (a1 - a0) + (b1 - b0), 0);
      expect(edits, `${before} → ${after}`).toBe(before.length + after.length - 2 * lcs(before, after));
    }
  });

  it("keeps lines apart from what changed within them over many lines", () => {
    const random = seeded(11);
    const lines = Array.from({ length: 300 }, (_, i) => `第${i}段，雨落在青石板上。\n`);
    const edited = lines.filter(() => random() > 0.1).map((line) => (random() > 0.7 ? line.replace("雨", "雪") : line));
    edited.splice(40, 0, "新加的一段。\n");
    checkRegions(lines.join(""), edited.join(""));
  });
});

describe("the marks of a pair", () => {
  const paragraph = (i: number) =>
    `第${i}段，铜铃在檐下轻轻地响着，雨落在青石板上，远处有人在唱一支很老很老的歌谣。巷子很深，灯火很暗，风从河面上吹过来，带着水汽和桂花的味道。夜已经很深了。`;

  it("marks each of 5,040 one-character edits of a 200,000-character chapter", () => {
    const lines = Array.from({ length: 2520 }, (_, i) => paragraph(i));
    const before = lines.join("\n");
    const after = lines.map((l) => l.replace("铜", "风").replace("唱", "哼")).join("\n");
    expect(before.length).toBeGreaterThanOrEqual(200_000);
    const pair = markPair(before, after);
    expect(pair.kind).toBe("marked");
    if (pair.kind !== "marked") return;
    expect(pair.changes).toBe(5040);
    expect(after.slice(pair.after[0], pair.after[1])).toBe("风");
    expect(before.slice(pair.before[3], pair.before[4])).toBe("唱");
    expect(pair.before[5]).toBe(1);
  });

  it("marks every line of a 5,000-line pair of short lines each edited", () => {
    const before = Array.from({ length: 5000 }, (_, i) => `${i % 10}雨落。`).join("\n");
    const after = Array.from({ length: 5000 }, (_, i) => `${i % 10}雪落。`).join("\n");
    expect(before.length).toBeGreaterThanOrEqual(20_000);
    const pair = markPair(before, after);
    expect(pair.kind === "marked" && pair.changes).toBe(5000);
  });

  it.each([
    ["texts longer than the bound together", "字".repeat(6_000_000), "字".repeat(5_999_999) + "句", {}, "long"],
    ["lines differing past the bound", lines(200, "甲"), lines(200, "乙"), { maxLineEdits: 100 }, "different"],
    ["a comparison past its time", lines(2000, "甲"), lines(2000, "乙"), { budgetMs: -1 }, "different"],
  ])("says it cannot mark %s", (_, before, after, limits, why) => {
    expect(markPair(before, after, { ...compareLimits, ...limits })).toEqual({ kind: "unmarkable", why });
  });

  it("marks a changed run past its own bound as a whole", () => {
    const before = "甲乙".repeat(50) + "\n尾。";
    const after = "乙甲".repeat(50) + "丙\n尾。";
    const pair = markPair(before, after, { ...compareLimits, maxRunEdits: 2 });
    expect(pair.kind === "marked" && [pair.changes, after.slice(pair.after[0], pair.after[1])]).toEqual([1, after.slice(0, 101)]);
  });
});

function lines(count: number, word: string): string {
  return Array.from({ length: count }, (_, i) => `${word}${i}`).join("\n");
}

describe("the rows a text is shown in", () => {
  it.each([
    ["an empty text", "", 4, [0]],
    ["short lines, one row each", "甲\n乙\n丙", 4, [0, 2, 4]],
    ["a long line cut into rows", "一二三四五六七八九", 4, [0, 4, 8]],
    ["a line end kept in the row it ends", "一二三\n四", 3, [0, 4]],
    ["never inside a character of two units", "一二三𠀀四", 4, [0, 5]],
    ["a text ending in a line end", "甲\n", 4, [0]],
  ])("%s", (_, text, perRow, expected) => {
    expect([...rowStarts(text, perRow)]).toEqual(expected);
  });

  it("cuts a line of ten million characters into rows, each found once", () => {
    const rows = rowStarts("铜铃在檐下响着，雨落在青石板上。".repeat(625_000), 40);
    expect(rows.length).toBe(250_000);
    expect(rows[249_999]).toBe(9_999_960);
  });
});
