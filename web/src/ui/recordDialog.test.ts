import { mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { nextTick } from "vue";


const { default: RecordDialog } = await import("./RecordDialog.vue");

function shown(props: Record<string, unknown>) {
  return mount(RecordDialog, {
    props: { modelValue: true, title: "编辑词条", labelWidth: "64px", error: null, saving: false, saveId: "save-world", ...props },
    slots: { fields: '<el-form-item label="词条"><input id="world-term" /></el-form-item>' },
    global: { plugins: [ElementPlus], stubs: { RouterLink: true } },
  });
}

describe("the dialog that edits one record", () => {
  it("puts the page's fields in its form and names the form when asked", async () => {
    const view = shown({ kind: "character" });
    await nextTick();
    const form = view.get("form");
    expect(form.attributes("data-dialog")).toBe("character");
    expect(form.find("#world-term").exists()).toBe(true);
    expect(view.get(".el-dialog__title").text()).toBe("编辑词条");
    const unnamed = shown({});
    await nextTick();
    expect(unnamed.get("form").attributes("data-dialog")).toBeUndefined();
  });

  it("asks the page to save, closes on 取消, and shows the failure under the fields", async () => {
    const view = shown({ error: { code: "INVALID_INPUT", message: "参数无效: 词条不能为空" } });
    await nextTick();
    expect(view.get("[role=alert]").text()).toContain("词条不能为空");
    await view.get("#save-world").trigger("click");
    expect(view.emitted("save")).toHaveLength(1);
    const cancel = view.findAll("button").find((button) => button.text() === "取消")!;
    await cancel.trigger("click");
    expect(view.emitted("update:modelValue")).toEqual([[false]]);
  });

  it("shows the save as busy while it runs", async () => {
    const view = shown({ saving: true });
    await nextTick();
    expect(view.get("#save-world").classes()).toContain("is-loading");
  });
});
