import { flushPromises, mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { defineComponent, h, ref } from "vue";
import LongTextEditor from "./LongTextEditor.vue";
import { mergeModules } from "./adoptedStyles";

type Scripted = HTMLElement & { value: string; selectionStart: number; selectionEnd: number; setSelectionRange(a: number, b: number): void };

function mountEditor(initial: string) {
  const text = ref(initial);
  const seen: string[] = [];
  const wrapper = mount(
    defineComponent({
      setup: () => () =>
        h(LongTextEditor, {
          id: "text",
          label: "正文",
          modelValue: text.value,
          "onUpdate:modelValue": (next: string) => {
            seen.push(next);
            text.value = next;
          },
        }),
    }),
    { attachTo: document.body },
  );
  const element = () => document.querySelector("#text") as Scripted;
  const content = () => document.querySelector("#text .cm-content") as HTMLElement;
  return { wrapper, text, seen, element, content };
}

const key = (target: HTMLElement, init: KeyboardEventInit) =>
  target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));

describe("the long-text editor", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("answers scripts as a textarea does, and setting its value is input the page hears", async () => {
    const editor = mountEditor("第一段。\n第二段。");
    await flushPromises();
    expect(editor.element().value).toBe("第一段。\n第二段。");
    // The editable element itself carries the name a screen reader reads.
    expect(document.querySelector(".cm-content")?.getAttribute("aria-label")).toBe("正文");
    editor.element().setSelectionRange(2, 4);
    expect([editor.element().selectionStart, editor.element().selectionEnd]).toEqual([2, 4]);
    editor.element().value = "改过的正文";
    expect(editor.seen).toEqual(["改过的正文"]);
    // A text given by the page shows, and is not sent back.
    editor.text.value = "存着的正文";
    await flushPromises();
    expect(editor.element().value).toBe("存着的正文");
    expect(editor.seen).toEqual(["改过的正文"]);
    editor.wrapper.unmount();
  });

  it("passes a composition on once, when it ends", async () => {
    const editor = mountEditor("夜色");
    await flushPromises();
    editor.content().dispatchEvent(new Event("compositionstart", { bubbles: true }));
    editor.element().value = "夜色ji";
    editor.element().value = "夜色渐";
    expect(editor.seen).toEqual([]);
    editor.content().dispatchEvent(new Event("compositionend", { bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(editor.seen).toEqual(["夜色渐"]);
    expect(editor.text.value).toBe("夜色渐");
    editor.wrapper.unmount();
  });

  it("undoes and redoes typing, and a text given by the page starts a fresh history", async () => {
    const editor = mountEditor("原文");
    await flushPromises();
    editor.element().value = "原文加一句";
    key(editor.content(), { key: "z", ctrlKey: true });
    expect(editor.text.value).toBe("原文");
    key(editor.content(), { key: "y", ctrlKey: true });
    expect(editor.text.value).toBe("原文加一句");
    editor.text.value = "换过的正文";
    await flushPromises();
    key(editor.content(), { key: "z", ctrlKey: true });
    expect(editor.element().value).toBe("换过的正文");
    editor.wrapper.unmount();
  });
});

describe("style modules as adopted stylesheets", () => {
  it("keeps modules in the order they are mounted in, later ones winning", () => {
    const mounted: string[] = [];
    expect(mergeModules(mounted, ["theme", "base"])).toBe(true);
    expect(mergeModules(mounted, ["theme", "base"])).toBe(false);
    expect(mergeModules(mounted, ["other", "theme", "base"])).toBe(true);
    expect(mounted).toEqual(["other", "theme", "base"]);
    // Named again in another order: the module moves after the one it follows now.
    expect(mergeModules(mounted, ["base", "other"])).toBe(true);
    expect(mounted).toEqual(["theme", "base", "other"]);
  });
});
