import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { defineComponent, h, nextTick, ref, withDirectives } from "vue";
import { letEscapeLeaveSelects, vActivate, vToolbar } from "./keyboard";

// A row that acts on activation, with a button of its own inside.
function mountRow(onActivate: () => void, onButton: () => void) {
  const Row = defineComponent({
    render: () =>
      withDirectives(h("div", { class: "row" }, [h("span", "第二章"), h("button", { class: "inner", onClick: onButton }, "删除")]), [
        [vActivate, onActivate],
      ]),
  });
  return mount(Row, { attachTo: document.body });
}

describe("an element that acts on a click, for the keyboard", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("takes the focus and acts on a click, Enter and Space, and on no other key", async () => {
    let acted = 0;
    const row = mountRow(() => acted++, () => {});
    expect(row.element.getAttribute("tabindex")).toBe("0");
    await row.trigger("click");
    await row.trigger("keydown", { key: "Enter" });
    await row.trigger("keydown", { key: " " });
    await row.trigger("keydown", { key: "a" });
    await row.trigger("keydown", { key: "Enter", ctrlKey: true });
    expect(acted).toBe(3);
  });

  it("leaves the clicks and keys of a control inside to that control", async () => {
    let acted = 0;
    let pressed = 0;
    const row = mountRow(() => acted++, () => pressed++);
    const button = row.find("button.inner");
    await button.trigger("click");
    await button.trigger("keydown", { key: "Enter" });
    await row.find("span").trigger("click");
    expect(pressed).toBe(1);
    expect(acted).toBe(1);
  });
});

describe("Escape in a select", () => {
  let stop: () => void = () => {};
  afterEach(() => {
    stop();
    document.body.innerHTML = "";
  });

  // A select as Element Plus draws it: its combobox keeps every key it gets.
  function select(expanded: boolean): HTMLInputElement {
    document.body.innerHTML = `<div class="el-select"><input role="combobox" aria-expanded="${expanded}"></div>`;
    const input = document.querySelector("input")!;
    input.addEventListener("keydown", (event) => event.stopPropagation());
    return input;
  }

  function escapesReachingTheDocument(target: HTMLElement): { count: number; selectGotIt: boolean } {
    let count = 0;
    let selectGotIt = false;
    const onDocument = (event: KeyboardEvent) => {
      if (event.key === "Escape") count++;
    };
    document.addEventListener("keydown", onDocument);
    target.addEventListener("keydown", () => (selectGotIt = true));
    target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    document.removeEventListener("keydown", onDocument);
    return { count, selectGotIt };
  }

  it("reaches the dialogs once when the select's list is closed", () => {
    stop = letEscapeLeaveSelects(document);
    expect(escapesReachingTheDocument(select(false))).toEqual({ count: 1, selectGotIt: false });
  });

  it("stays with the select while its list is open, to close the list", () => {
    stop = letEscapeLeaveSelects(document);
    expect(escapesReachingTheDocument(select(true))).toEqual({ count: 0, selectGotIt: true });
  });
});

describe("a toolbar", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("is one Tab stop that ←/→, Home and End go along, skipping disabled buttons, and keeps the one used last", async () => {
    const saving = ref(false);
    const Bar = defineComponent(
      () => () =>
        withDirectives(
          h("div", [
            h("button", { id: "save", disabled: saving.value }, "保存"),
            h("button", { id: "snap", disabled: true }, "存快照"),
            h("button", { id: "versions" }, "版本"),
            h("button", { id: "review" }, "审校"),
          ]),
          [[vToolbar, "本章操作"]],
        ),
    );
    const bar = mount(Bar, { attachTo: document.body });
    const root = bar.element as HTMLElement;
    const stops = () => [...root.querySelectorAll("button")].map((b) => b.tabIndex);
    const press = (key: string) => document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    expect(root.getAttribute("role")).toBe("toolbar");
    expect(root.getAttribute("aria-label")).toBe("本章操作");
    expect(stops()).toEqual([0, -1, -1, -1]);

    root.querySelector<HTMLElement>("#save")!.focus();
    press("ArrowRight");
    expect(document.activeElement?.id).toBe("versions");
    press("End");
    expect(document.activeElement?.id).toBe("review");
    press("ArrowRight");
    expect(document.activeElement?.id).toBe("save");
    press("ArrowLeft");
    expect(document.activeElement?.id).toBe("review");
    expect(stops()).toEqual([-1, -1, -1, 0]);

    // The button used last turns disabled: another takes Tab.
    root.querySelector<HTMLElement>("#save")!.focus();
    saving.value = true;
    await nextTick();
    expect(stops()).toEqual([-1, -1, 0, -1]);
    bar.unmount();
  });
});
