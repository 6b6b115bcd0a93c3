import { flushPromises } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import { addCloseGuard, passCloseGuards } from "@/stores/closeGuards";
import { installUpdate } from "@/stores/updater";
import { closeAsked, listenForCloseRequests, takeQuitRequests } from "./closeRequests";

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

// The ways out that end the program from outside the window's close: the
// tray's 退出 (the shell calls the page's quit hook, which answers at once)
// and the restart that installs an update.
const waysOut = {
  "the tray's quit": async () => {
    takeQuitRequests();
    expect(window.__QUARNELLE_QUIT__?.()).toBe("asking");
    // A second quit while the person is asked waits for the same answer.
    expect(window.__QUARNELLE_QUIT__?.()).toBe("asking");
  },
  "an update's restart": async () => void installUpdate(),
};

describe("a way out of the program", () => {
  it.each([
    ["the tray's quit", true, ["plugin:process|exit"]],
    ["the tray's quit", false, []],
    ["an update's restart", true, ["updater_install", "plugin:process|restart"]],
    ["an update's restart", false, []],
  ] as const)("%s with the guards agreeing %s waits for the answer, then calls %j", async (way, agree, calls) => {
    const fake = installFakeBridge();
    fake.answerPlugin("plugin:process|exit", () => null);
    fake.answerPlugin("plugin:process|restart", () => null);
    fake.answer("updater_install", () => null as never);
    let answer: (value: boolean) => void = () => {};
    const removeGuard = addCloseGuard(() => new Promise<boolean>((resolve) => (answer = resolve)));
    await waysOut[way]();
    await flushPromises();
    expect(fake.calls).toEqual([]);
    answer(agree);
    await flushPromises();
    expect(fake.calls.map((call) => call.cmd)).toEqual(calls);
    removeGuard();
  });
});
