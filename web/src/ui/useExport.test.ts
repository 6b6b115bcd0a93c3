import { describe, expect, it, vi } from "vitest";

vi.mock("./toast", () => ({ toastError: () => undefined }));

const { useExport } = await import("./useExport");

const refused = { code: "IO_ERROR", message: "无法写入: /media/usb/拾光.zip" };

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

describe("an export", () => {
  it("does nothing when the person cancels the choice of where to write", async () => {
    const run = vi.fn(async () => ({ dir: "/x" }));
    const one = useExport({ choose: async () => "/exports/第一章", run, pathOf: (answer) => answer.dir });
    await one.start();
    expect(one.path.value).toBe("/x");
    const cancelled = useExport({ choose: async () => null, run });
    await cancelled.start();
    expect(run).toHaveBeenCalledTimes(1);
    expect(cancelled.path.value).toBe("");
    expect(cancelled.busy.value).toBe(false);
  });

  it.each([
    { name: "without a choice the command picks its place", choose: undefined, pathOf: (a: { dir: string }) => a.dir, dest: "", path: "/drafts/第一章" },
    { name: "the chosen path is shown", choose: async () => "/books/拾光.txt", pathOf: undefined, dest: "/books/拾光.txt", path: "/books/拾光.txt" },
    { name: "the answer names the folder it wrote", choose: async () => "/exports", pathOf: (a: { dir: string }) => a.dir, dest: "/exports", path: "/drafts/第一章" },
  ])("writes and shows where: $name", async ({ choose, pathOf, dest, path }) => {
    const run = vi.fn(async (_dest: string) => ({ dir: "/drafts/第一章" }));
    const one = useExport({ ...(choose ? { choose } : {}), run, ...(pathOf ? { pathOf } : {}) });
    await one.start();
    expect(run).toHaveBeenCalledWith(dest);
    expect(one.path.value).toBe(path);
    expect(one.result.value).toEqual({ dir: "/drafts/第一章" });
  });

  it.each([
    { name: "a panel clears the last result when the next export starts", keepLast: false, during: "", after: "" },
    { name: "a dialog keeps saying where it wrote last", keepLast: true, during: "/a.txt", after: "/a.txt" },
  ])("$name", async ({ keepLast, during, after }) => {
    const second = pending<unknown>();
    let calls = 0;
    const one = useExport({ choose: async () => (calls === 0 ? "/a.txt" : "/b.txt"), run: () => (calls++ === 0 ? Promise.resolve("ok") : second.promise), keepLast });
    await one.start();
    expect(one.path.value).toBe("/a.txt");
    const started = one.start();
    await vi.waitFor(() => expect(one.busy.value).toBe(true));
    expect(one.path.value).toBe(during);
    second.fail(refused);
    await started;
    expect(one.busy.value).toBe(false);
    expect(one.error.value).toBe(refused);
    expect(one.path.value).toBe(after);
  });

  it("shows a failing file dialog as the export's failure and runs nothing", async () => {
    const run = vi.fn(async () => "ok");
    const dialogFailed = { code: "IO_ERROR", message: "无法打开文件对话框" };
    const one = useExport({ choose: () => Promise.reject(dialogFailed), run });
    await expect(one.start()).resolves.toBeUndefined();
    expect(run).not.toHaveBeenCalled();
    expect(one.error.value).toBe(dialogFailed);
    expect(one.busy.value).toBe(false);
  });

  it("forgets the last export and its failure when reset", async () => {
    const one = useExport({ choose: async () => "/a.zip", run: () => Promise.reject(refused), keepLast: true });
    await one.start();
    expect(one.error.value).toBe(refused);
    one.reset();
    expect(one.error.value).toBeNull();
    expect(one.path.value).toBe("");
  });
});
