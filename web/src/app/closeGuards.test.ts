import { describe, expect, it } from "vitest";
import { addCloseGuard, passCloseGuards } from "@/stores/closeGuards";

describe("close guards", () => {
  it("let the close go on only when every guard agrees, asking in order and stopping at the first no", async () => {
    const asked: string[] = [];
    const removeSaved = addCloseGuard(async () => (asked.push("saved"), true));
    const removeStay = addCloseGuard(async () => (asked.push("stay"), false));
    const removeLater = addCloseGuard(async () => (asked.push("later"), true));
    expect(await passCloseGuards()).toBe(false);
    expect(asked).toEqual(["saved", "stay"]);
    removeStay();
    expect(await passCloseGuards()).toBe(true);
    removeSaved();
    removeLater();
    expect(await passCloseGuards()).toBe(true);
  });
});
