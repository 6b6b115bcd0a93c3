import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { defineComponent, h, withDirectives } from "vue";
import { letEscapeLeaveSelects, vActivate } from "./keyboard";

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
