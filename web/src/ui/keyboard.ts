// The keyboard reaches what the mouse reaches.
//
// v-activate="handler": a row, card or tile that acts when clicked takes focus
// (Tab), and Enter or Space on it does what the click does. A click or key on
// a control inside it (its buttons, inputs, links) stays that control's.
//
// letEscapeLeaveSelects(): Escape in a select whose list is closed closes the
// dialog around it, as Escape does from any other control there. Element
// Plus's select keeps every Escape to itself, its list open or not.
import type { Directive } from "vue";

type Handler = (event: Event) => void;

const handlers = new WeakMap<HTMLElement, Handler>();

// The controls inside an activatable element that act on their own.
const INNER_CONTROLS = "a[href], button, input, select, textarea, summary, [role='button'], [role='link'], [contenteditable='true'], [tabindex]";

// True when the event began in a control of its own inside `element`.
function fromInnerControl(element: HTMLElement, event: Event): boolean {
  const target = event.target;
  if (!(target instanceof Element) || target === element) return false;
  const control = target.closest(INNER_CONTROLS);
  return control !== null && control !== element && element.contains(control);
}

function onClick(this: HTMLElement, event: Event) {
  if (fromInnerControl(this, event)) return;
  handlers.get(this)?.(event);
}

function onKeydown(this: HTMLElement, event: KeyboardEvent) {
  if (event.target !== this || event.isComposing || event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key !== "Enter" && event.key !== " ") return;
  event.preventDefault();
  handlers.get(this)?.(event);
}

export const vActivate: Directive<HTMLElement, Handler> = {
  mounted(element, binding) {
    handlers.set(element, binding.value);
    if (!element.hasAttribute("tabindex")) element.tabIndex = 0;
    // The focus ring of these elements is drawn inside them (app.css): a
    // scrolling list around them would cut off a ring drawn outside.
    element.classList.add("qn-activatable");
    element.addEventListener("click", onClick);
    element.addEventListener("keydown", onKeydown);
  },
  updated(element, binding) {
    handlers.set(element, binding.value);
  },
  beforeUnmount(element) {
    handlers.delete(element);
    element.removeEventListener("click", onClick);
    element.removeEventListener("keydown", onKeydown);
  },
};

function isClosedSelect(target: EventTarget | null): boolean {
  return (
    target instanceof Element &&
    target.getAttribute("role") === "combobox" &&
    target.closest(".el-select, .el-select-v2") !== null &&
    target.getAttribute("aria-expanded") !== "true"
  );
}

export function letEscapeLeaveSelects(doc: Document = document): () => void {
  const listener = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !isClosedSelect(event.target)) return;
    // The select never sees it; the dialogs, which listen on the document,
    // get it as from anywhere else.
    event.stopPropagation();
    doc.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true }));
  };
  doc.addEventListener("keydown", listener, true);
  return () => doc.removeEventListener("keydown", listener, true);
}
