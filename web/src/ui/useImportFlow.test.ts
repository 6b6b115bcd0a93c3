import { describe, expect, it, vi } from "vitest";

vi.mock("./toast", () => ({ toastError: () => undefined }));

const { useImportFlow } = await import("./useImportFlow");

const unreadable = { code: "INVALID_INPUT", message: "参数无效: 无法识别文件编码" };
const refused = { code: "DB_ERROR", message: "数据库错误: disk I/O error" };

describe("an import flow", () => {
  it("drops the preview when a later read fails, so nothing stale can be imported", async () => {
    const flow = useImportFlow<string[]>();
    expect(await flow.read(async () => ["第一章", "第二章"])).toBe(true);
    expect(flow.preview.value).toEqual(["第一章", "第二章"]);
    expect(await flow.read(() => Promise.reject(unreadable))).toBe(false);
    expect(flow.preview.value).toBeNull();
    expect(flow.previewError.value).toBe(unreadable);
    expect(flow.previewing.value).toBe(false);
  });

  it("keeps the preview deeply reactive, for rows the person corrects", async () => {
    const { computed } = await import("vue");
    const flow = useImportFlow<{ include: boolean }[]>();
    await flow.read(async () => [{ include: true }, { include: true }]);
    const chosen = computed(() => (flow.preview.value ?? []).filter((row) => row.include).length);
    expect(chosen.value).toBe(2);
    flow.preview.value![0]!.include = false;
    expect(chosen.value).toBe(1);
  });

  it.each([
    { name: "apart", oneError: false, previewError: unreadable, importError: refused },
    { name: "in one place", oneError: true, previewError: refused, importError: refused },
  ])("shows a read's and an import's failures $name", async ({ oneError, previewError, importError }) => {
    const flow = useImportFlow<string[]>({ oneError });
    await flow.read(() => Promise.reject(unreadable));
    expect(await flow.confirm(() => Promise.reject(refused))).toBe(false);
    expect(flow.previewError.value).toBe(previewError);
    expect(flow.importError.value).toBe(importError);
    expect(flow.importing.value).toBe(false);
    expect(await flow.confirm(async () => undefined)).toBe(true);
    expect(flow.importError.value).toBeNull();
  });

  it.each([
    { name: "a chosen file goes on to the next step", choose: async () => "/books/拾光.txt", went: ["/books/拾光.txt"], error: null },
    { name: "a cancel does nothing", choose: async () => null, went: [], error: null },
    { name: "a file dialog that fails shows why", choose: () => Promise.reject(unreadable), went: [], error: unreadable },
  ])("picks: $name", async ({ choose, went, error }) => {
    const flow = useImportFlow<string[]>({ oneError: true });
    const seen: string[] = [];
    await flow.pick(choose, async (path) => void seen.push(path));
    expect(seen).toEqual(went);
    expect(flow.importError.value).toEqual(error);
  });

  it("forgets the preview and both failures when reset", async () => {
    const flow = useImportFlow<string[]>();
    await flow.read(async () => ["第一章"]);
    await flow.confirm(() => Promise.reject(refused));
    flow.reset();
    expect(flow.preview.value).toBeNull();
    expect(flow.previewError.value).toBeNull();
    expect(flow.importError.value).toBeNull();
  });
});
