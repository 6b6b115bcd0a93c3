import { flushPromises } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import { addCloseGuard, passCloseGuards } from "@/stores/closeGuards";
import { closeAsked, listenForCloseRequests } from "./closeRequests";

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

describe("a request to close the window", () => {
  it.each([
    ["ask", true, []],
    ["minimize", true, ["plugin:window|minimize"]],
    ["exit", true, ["plugin:process|exit"]],
    ["ask", false, []],
    ["exit", false, []],
  ] as const)("closing with %s and the guards agreeing %s opens the dialog or calls %j", async (behavior, agree, plugins) => {
    const fake = installFakeBridge();
    fake.answerPlugin("plugin:window|minimize", () => null);
    fake.answerPlugin("plugin:process|exit", () => null);
    window.localStorage.setItem("quarnelle.closeBehavior", behavior);
    const removeGuard = addCloseGuard(async () => agree);
    closeAsked.value = false;
    listenForCloseRequests();
    fake.emit("close-requested", null);
    await flushPromises();
    expect(closeAsked.value).toBe(agree && behavior === "ask");
    expect(fake.calls.map((call) => call.cmd)).toEqual(plugins);
    removeGuard();
    window.localStorage.removeItem("quarnelle.closeBehavior");
  });
});
