import { describe, expect, it, vi } from "vitest";

const toasted: unknown[] = [];
vi.mock("./toast", () => ({ toastError: (failure: unknown) => void toasted.push(failure) }));

const { useAction, useKeyedAction } = await import("./useAction");

// A step the test finishes by hand, to look at the state while it runs.
function pending<T>() {
  let finish!: (value: T) => void;
  let fail!: (failure: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    finish = resolve;
    fail = reject;
  });
  return { promise, finish, fail };
}

const refused = { code: "INVALID_INPUT", message: "参数无效: 标题不能为空" };

describe("an action", () => {
  it("is busy while its step runs, keeps the answer, and says it finished", async () => {
    const action = useAction<number>();
    const step = pending<number>();
    const ran = action.run(() => step.promise);
    expect(action.busy.value).toBe(true);
    step.finish(7);
    expect(await ran).toBe(true);
    expect(action.busy.value).toBe(false);
    expect(action.result.value).toBe(7);
    expect(action.error.value).toBeNull();
  });

  it("keeps a failure for the page without rejecting, and forgets it when run again", async () => {
    const action = useAction();
    expect(await action.run(() => Promise.reject(refused))).toBe(false);
    expect(action.error.value).toBe(refused);
    expect(action.busy.value).toBe(false);
    const again = pending<unknown>();
    const ran = action.run(() => again.promise);
    expect(action.error.value).toBeNull();
    again.finish(undefined);
    expect(await ran).toBe(true);
  });

  it("stays busy until the last of two overlapping runs ends", async () => {
    const action = useAction();
    const first = pending<unknown>();
    const second = pending<unknown>();
    const ranFirst = action.run(() => first.promise);
    const ranSecond = action.run(() => second.promise);
    first.finish(undefined);
    await ranFirst;
    expect(action.busy.value).toBe(true);
    second.fail(refused);
    await ranSecond;
    expect(action.busy.value).toBe(false);
    expect(action.error.value).toBe(refused);
  });

  it("toasts a failure only when asked to", async () => {
    toasted.length = 0;
    await useAction().run(() => Promise.reject(refused));
    expect(toasted).toEqual([]);
    const action = useAction("toast");
    await action.run(() => Promise.reject(refused));
    expect(toasted).toEqual([refused]);
    expect(action.error.value).toBe(refused);
  });

  it("keeps a step that throws at once like one that rejects", async () => {
    const action = useAction();
    expect(
      await action.run(() => {
        throw refused;
      }),
    ).toBe(false);
    expect(action.error.value).toBe(refused);
    expect(action.busy.value).toBe(false);
  });
});

describe("a keyed action", () => {
  it("keeps each key busy on its own and names the key a failure came from", async () => {
    const actions = useKeyedAction<"save" | "test">();
    const save = pending<unknown>();
    const saving = actions.run("save", () => save.promise);
    const testing = actions.run("test", () => Promise.reject(refused));
    expect(actions.isBusy("save")).toBe(true);
    expect(await testing).toBe(false);
    expect(actions.isBusy("test")).toBe(false);
    expect(actions.anyBusy.value).toBe(true);
    expect(actions.errorKey.value).toBe("test");
    save.finish(undefined);
    expect(await saving).toBe(true);
    expect(actions.anyBusy.value).toBe(false);
  });
});
