// A dialog or drawer that opens puts the focus on its first control, not on
// its box or Element Plus's invisible span; one whose fields come later gets
// them; one with no field takes its footer's first button.
import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus, { ElDialog, ElDrawer } from "element-plus";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { defineComponent, h, nextTick, ref } from "vue";
import { focusFirstControlOfDialogs } from "./dialogFocus";

let stop: () => void = () => {};
beforeAll(() => (stop = focusFirstControlOfDialogs()));
afterAll(() => stop());

const settle = async (ms = 700) => {
  await flushPromises();
  await new Promise((r) => setTimeout(r, ms));
  await flushPromises();
};

function mountBox(kind: "dialog" | "drawer", body: () => unknown[], footer = true) {
  const open = ref(false);
  const Box = defineComponent(() => () => [
    h("button", { id: "opener", onClick: () => (open.value = true) }, "打开"),
    h(
      kind === "dialog" ? ElDialog : ElDrawer,
      { modelValue: open.value, "onUpdate:modelValue": (v: boolean) => (open.value = v), title: "镜头" },
      { default: body, ...(footer ? { footer: () => [h("button", { id: "cancel" }, "取消"), h("button", { id: "ok" }, "保存")] } : {}) },
    ),
  ]);
  const wrapper = mount(Box, { global: { plugins: [ElementPlus] }, attachTo: document.body });
  return { wrapper, open };
}

describe("a dialog or drawer that opens", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it.each(["dialog", "drawer"] as const)("puts the focus on the first field of its %s", async (kind) => {
    const { wrapper, open } = mountBox(kind, () => [h("p", "说明"), h("input", { id: "first" }), h("input", { id: "second" })]);
    document.querySelector<HTMLElement>("#opener")!.focus();
    open.value = true;
    await settle();
    expect(document.activeElement?.id).toBe("first");
    wrapper.unmount();
  });

  it("waits a little for fields that come with an answer, then takes the footer's first button", async () => {
    const fields = ref(false);
    const { wrapper, open } = mountBox("drawer", () => (fields.value ? [h("textarea", { id: "prompt" })] : [h("p", "读取中…")]));
    open.value = true;
    await flushPromises();
    await nextTick();
    fields.value = true;
    await settle();
    expect(document.activeElement?.id).toBe("prompt");
    wrapper.unmount();

    const { wrapper: plain, open: openPlain } = mountBox("dialog", () => [h("p", "只有说明")]);
    openPlain.value = true;
    await settle();
    expect(document.activeElement?.id).toBe("cancel");
    plain.unmount();
  });
});
