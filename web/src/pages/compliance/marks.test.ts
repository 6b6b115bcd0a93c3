import { describe, expect, it } from "vitest";
import { markPieces, type MarkedPiece } from "./marks";

const shown = (pieces: MarkedPiece[]) => pieces.map((piece) => [piece.text, piece.keys]);

describe("marking hits in the checked text", () => {
  it("marks a hit by its UTF-16 offsets and keeps the rest as plain text", () => {
    expect(shown(markPieces("这是最佳选择", [{ start: 2, end: 4, key: 0 }]))).toEqual([
      ["这是", []],
      ["最佳", [0]],
      ["选择", []],
    ]);
  });

  it("counts a character outside the BMP before a hit as two units, as the core writes them", () => {
    // "😀" is U+1F600: one character, two UTF-16 units; the core writes the hit
    // of 最佳 at 3..5, not at 2..4.
    const text = "好😀最佳";
    expect(shown(markPieces(text, [{ start: 3, end: 5, key: 7 }]))).toEqual([
      ["好😀", []],
      ["最佳", [7]],
    ]);
    // Characters outside the BMP inside and after hits as well.
    expect(shown(markPieces("𠀀最好𠀀", [{ start: 2, end: 4, key: 1 }, { start: 4, end: 6, key: 2 }]))).toEqual([
      ["𠀀", []],
      ["最好", [1]],
      ["𠀀", [2]],
    ]);
  });

  it("splits overlapping and nested hits at every boundary, each piece naming every hit over it", () => {
    // 最高级 (0..3) and 最高 (0..2) and 高级产品 (1..5)
    const pieces = markPieces("最高级产品啊", [
      { start: 0, end: 3, key: 0 },
      { start: 0, end: 2, key: 1 },
      { start: 1, end: 5, key: 2 },
    ]);
    expect(shown(pieces)).toEqual([
      ["最", [0, 1]],
      ["高", [0, 1, 2]],
      ["级", [0, 2]],
      ["产品", [2]],
      ["啊", []],
    ]);
    expect(pieces.map((piece) => piece.text).join("")).toBe("最高级产品啊");
  });

  it("marks a hit at the very end and a hit that is the whole text", () => {
    expect(shown(markPieces("效果第一", [{ start: 2, end: 4, key: 0 }]))).toEqual([
      ["效果", []],
      ["第一", [0]],
    ]);
    expect(shown(markPieces("第一", [{ start: 0, end: 2, key: 3 }]))).toEqual([["第一", [3]]]);
  });

  it("keeps the text whole for hits that are empty, reversed, beyond the end or split a surrogate pair", () => {
    const text = "a😀b";
    expect(shown(markPieces(text, [{ start: 2, end: 2, key: 0 }, { start: 3, end: 1, key: 1 }]))).toEqual([["a😀b", []]]);
    expect(shown(markPieces(text, [{ start: 3, end: 99, key: 2 }]))).toEqual([
      ["a😀", []],
      ["b", [2]],
    ]);
    // An offset inside the pair moves to the pair's start: the emoji is never halved.
    expect(shown(markPieces(text, [{ start: 2, end: 4, key: 4 }]))).toEqual([
      ["a", []],
      ["😀b", [4]],
    ]);
    expect(shown(markPieces("", []))).toEqual([["", []]]);
  });
});
