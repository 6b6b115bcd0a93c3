import { mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it, vi } from "vitest";

const revealed: string[] = [];
vi.mock("./files", () => ({ revealInFolder: async (path: string) => void revealed.push(path) }));

const { default: ExportOutcome } = await import("./ExportOutcome.vue");

function shown(props: { error: unknown; path: string; inDialog?: boolean }, attrs: Record<string, string> = {}) {
  return mount(ExportOutcome, { props, attrs, slots: { default: "<p class=\"lines\">已写出 3 个镜头</p>" }, global: { plugins: [ElementPlus], stubs: { RouterLink: true } } });
}

describe("what an export ended with", () => {
  it.each([
    { name: "a dialog says where it wrote", inDialog: true, text: "已导出到 /books/拾光.txt 在文件夹中显示", button: "在文件夹中显示" },
    { name: "a panel shows its own lines, then 打开文件夹", inDialog: false, text: "已写出 3 个镜头打开文件夹", button: "打开文件夹" },
  ])("$name, names the element for the tests, and opens the folder", async ({ inDialog, text, button }) => {
    const view = shown({ error: null, path: "/books/拾光.txt", inDialog }, { id: "export-done" });
    const result = view.get("#export-done");
    expect(result.text().replace(/\s+/gu, " ")).toBe(text);
    expect(view.findAll("[role=alert]")).toHaveLength(0);
    revealed.length = 0;
    await result.get("button").trigger("click");
    expect(result.get("button").text()).toBe(button);
    expect(revealed).toEqual(["/books/拾光.txt"]);
  });

  it("shows a failure and no result before anything was written", () => {
    const view = shown({ error: { code: "IO_ERROR", message: "无法写入: /media/usb" }, path: "" }, { id: "export-done" });
    expect(view.find("#export-done").exists()).toBe(false);
    expect(view.get("[role=alert]").text()).toContain("/media/usb");
  });
});
