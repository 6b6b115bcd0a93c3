import { describe, expect, it } from "vitest";
import { specsToText, splitList, textToSpecs } from "./types";

describe("product fields edited as text", () => {
  it("splits word lists at Chinese and ASCII separators and drops blanks", () => {
    expect(splitList("#护肤 , #好物，、最便宜；\n 第一")).toEqual(["#护肤", "#好物", "最便宜", "第一"]);
  });

  it("reads parameters one per line at the first of = ＝ : ：, and writes them back the same way", () => {
    const specs = textToSpecs("容量=50ml\n产地：云南\n\n 无值参数 \n网址=https://a.b/c=d");
    expect(specs).toEqual([
      { key: "容量", value: "50ml" },
      { key: "产地", value: "云南" },
      { key: "无值参数", value: "" },
      { key: "网址", value: "https://a.b/c=d" },
    ]);
    expect(textToSpecs(specsToText(specs))).toEqual(specs);
  });
});
