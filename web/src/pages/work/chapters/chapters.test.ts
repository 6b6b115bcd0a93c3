import { diffLines } from "diff";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import { applyStreamEvent, emptyStream, runStreamed } from "./streams";
import { mayLeave } from "./unsaved";
import { awaitingGeneration, changedCharacters, reorderUpdates, suggestionRange, textDiff, wordCount, type DiffLine } from "./chapterText";
import { applyRunProgress, emptyReport } from "./bookRuns";

describe("stream assembly", () => {
  it("grows with deltas, takes the done text, ignores what comes after the end", () => {
    const s = emptyStream();
    applyStreamEvent(s, { kind: "delta", text: "夜色" });
    applyStreamEvent(s, { kind: "delta", text: "渐深" });
    expect(s.text).toBe("夜色渐深");
    applyStreamEvent(s, { kind: "done", text: "" });
    expect(s).toEqual({ text: "夜色渐深", done: true, error: "" });
    applyStreamEvent(s, { kind: "delta", text: "迟到的" });
    expect(s.text).toBe("夜色渐深");
    const full = emptyStream();
    applyStreamEvent(full, { kind: "delta", text: "半" });
    applyStreamEvent(full, { kind: "done", text: "整段全文" });
    expect(full.text).toBe("整段全文");
  });

  it("keeps the text shown before an error and the error's text", () => {
    const s = emptyStream();
    applyStreamEvent(s, { kind: "delta", text: "前半" });
    applyStreamEvent(s, { kind: "error", text: "连接中断" });
    applyStreamEvent(s, { kind: "delta", text: "不该出现" });
    expect(s).toEqual({ text: "前半", done: false, error: "连接中断" });
  });

  it("listens only while its own call runs and refuses a second call on the same event", async () => {
    const bridge = installFakeBridge();
    bridge.emit("ai://chapter-stream", { kind: "delta", text: "别人的" });
    const state = emptyStream();
    let release: (v: string) => void = () => {};
    bridge.answer("ai_generate_chapter", () => new Promise<string>((resolve) => (release = resolve)));
    const first = runStreamed("ai://chapter-stream", state, () => window.__QUARNELLE_IPC__!.invoke("ai_generate_chapter", {}) as Promise<string>);
    const second = await runStreamed("ai://chapter-stream", emptyStream(), async () => "x");
    expect(second).toBeNull();
    bridge.emit("ai://chapter-stream", { kind: "delta", text: "第一段" });
    release("全文");
    expect(await first).toEqual({ answer: "全文" });
    bridge.emit("ai://chapter-stream", { kind: "delta", text: "之后的" });
    expect(state.text).toBe("第一段");
  });
});

describe("leaving with unsaved text", () => {
  const cases: { dirty: boolean; choice: "save" | "discard" | "stay"; saves: boolean; leaves: boolean; asked: boolean }[] = [
    { dirty: false, choice: "stay", saves: true, leaves: true, asked: false },
    { dirty: true, choice: "stay", saves: true, leaves: false, asked: true },
    { dirty: true, choice: "discard", saves: false, leaves: true, asked: true },
    { dirty: true, choice: "save", saves: true, leaves: true, asked: true },
    { dirty: true, choice: "save", saves: false, leaves: false, asked: true },
  ];
  it.each(cases)("dirty=$dirty choice=$choice save ok=$saves → leaves=$leaves", async ({ dirty, choice, saves, leaves, asked }) => {
    const ask = vi.fn(async () => choice);
    const save = vi.fn(async () => saves);
    expect(await mayLeave({ dirty: () => dirty, save, ask })).toBe(leaves);
    expect(ask).toHaveBeenCalledTimes(asked ? 1 : 0);
    expect(save).toHaveBeenCalledTimes(dirty && choice === "save" ? 1 : 0);
  });
});

describe("chapter text and lists", () => {
  it("counts characters that are not white space", () => {
    expect(wordCount("三个字  \n")).toBe(3);
    expect(wordCount("a b\tc😀")).toBe(4);
    expect(wordCount("\u3000\u3000她说：\u00a0好。\ufeff\u2029")).toBe(5);
  });

  it("counts as a walk over the characters with \\s would, white space, surrogates and all", () => {
    const pieces = ["字", "a", " ", "\t", "\n", "\r", "\v", "\f", "\u00a0", "\u0085", "\u1680", "\u180e", "\u2000", "\u200a",
      "\u200b", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000", "\ufeff", "😀", "\ud83d", "\ude00", "。"];
    let seed = 11;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    for (let round = 0; round < 200; round++) {
      let text = "";
      for (let i = 0; i < 40; i++) text += pieces[next() % pieces.length];
      let expected = 0;
      for (const ch of text) if (!/\s/u.test(ch)) expected++;
      expect(wordCount(text), JSON.stringify(text)).toBe(expected);
    }
  });

  it("finds the chapters whole-book generation would write", () => {
    expect(awaitingGeneration([{ outline: "章纲", content: "" }, { outline: " ", content: "" }, { outline: "章纲", content: "正文" }])).toBe(1);
  });

  it("moves a chapter and renumbers only the chapters whose place changed", () => {
    const list = [0, 1, 2, 3].map((i) => ({ id: 10 + i, order_index: i }));
    expect(reorderUpdates(list, 2, 1).updates).toEqual([{ id: 12, order_index: 1 }, { id: 11, order_index: 2 }]);
    expect(reorderUpdates(list, 0, 0).updates).toEqual([]);
    expect(reorderUpdates(list, 3, 4).updates).toEqual([]);
    const uneven = [{ id: 1, order_index: 5 }, { id: 2, order_index: 5 }];
    expect(reorderUpdates(uneven, 1, 0).order.map((c) => c.id)).toEqual([2, 1]);
    expect(reorderUpdates(uneven, 1, 0).updates).toEqual([{ id: 2, order_index: 0 }, { id: 1, order_index: 1 }]);
  });

  it("inserts after the selection or replaces it", () => {
    const put = (text: string, start: number, end: number, piece: string, replace: boolean) => {
      const { from, to } = suggestionRange(start, end, replace);
      return text.slice(0, from) + piece + text.slice(to);
    };
    expect(put("甲乙丙", 1, 2, "X", false)).toBe("甲乙X丙");
    expect(put("甲乙丙", 1, 2, "X", true)).toBe("甲X丙");
    expect(put("甲乙", 2, 2, "续", false)).toBe("甲乙续");
  });
});

describe("whole-book run report", () => {
  it("lists failed chapters and says how the run ended", () => {
    const r = emptyReport();
    const p = (phase: string, current: number, title = "", error = "") => ({ phase, current, total: 3, title, error });
    applyRunProgress(r, p("writing", 0, "一"));
    applyRunProgress(r, p("chapter_failed", 0, "一", "超时"));
    applyRunProgress(r, p("ended", 2, "", "1 章失败"));
    expect(r).toEqual({ failed: [{ title: "一", error: "超时" }], outcome: "已完成 2/3 章，1 章失败" });
    applyRunProgress(r, p("writing", 0, "一"));
    expect(r.failed).toEqual([]);
    applyRunProgress(r, p("cancelled", 1));
    expect(r.outcome).toBe("已停止：完成 1/3 章");
    applyRunProgress(r, p("failed", 1, "二", "坏了"));
    expect(r.outcome).toBe("第 2/3 章《二》失败，已停止");
  });
});

describe("the revision's diff", () => {
  it("compares Chinese prose by character: one changed word marks that word, not its lines", () => {
    const before =
      "夜里起了风，檐下的铜铃响个不停。阿青披衣起身，推开窗，只见渡口那边亮着一盏灯，灯下站着一个人影，像是在等船。\n" +
      "她想起白天老船夫说的话，心里一紧，把窗又掩上了半扇，回身去灶间烧水。";
    const after = before.replace("铜铃", "风铃");
    expect([...before].length).toBeLessThan(100);
    const diff = textDiff(before, after);
    expect(changedCharacters(diff)).toBe(2);
    expect(diff.filter((part) => part.kind !== "same")).toEqual([
      { kind: "removed", text: "铜" },
      { kind: "added", text: "风" },
    ]);
    // The parts put together give each text back.
    expect(diff.filter((p) => p.kind !== "added").map((p) => p.text).join("")).toBe(before);
    expect(diff.filter((p) => p.kind !== "removed").map((p) => p.text).join("")).toBe(after);
    // A diff by lines marks the whole first line (with its line break), twice.
    const byLine: DiffLine[] = diffLines(before, after).map((part) => ({ kind: part.added ? "added" : part.removed ? "removed" : "same", text: part.value }));
    expect(changedCharacters(byLine)).toBe(2 * ([...before.split("\n")[0]!].length + 1));
  });

  it("gives identical texts no change and a new text one addition", () => {
    expect(textDiff("一样的", "一样的")).toEqual([{ kind: "same", text: "一样的" }]);
    expect(textDiff("", "新写的")).toEqual([{ kind: "added", text: "新写的" }]);
  });
});
