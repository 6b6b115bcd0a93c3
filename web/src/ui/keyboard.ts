// The keyboard reaches what the mouse reaches.
//
// v-activate="handler": a row, card or tile that acts when clicked takes focus
// (Tab), and Enter or Space on it does what the click does. A click or key on
// a control inside it (its buttons, inputs, links) stays that control's.
//
// v-toolbar: a row of buttons that is one Tab stop (role "toolbar"): ←/→,
// Home and End go along its buttons, and Tab comes back to the one used last.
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

const toolbarStops = new WeakMap<HTMLElement, HTMLElement>();

function toolbarButtons(toolbar: HTMLElement): HTMLButtonElement[] {
  return [...toolbar.querySelectorAll("button")];
}

// One button of the toolbar takes Tab: the one used last while it can act,
// else the first that can. Disabled and loading buttons cannot.
function settleToolbar(toolbar: HTMLElement) {
  const buttons = toolbarButtons(toolbar);
  const usable = buttons.filter((b) => !b.disabled);
  const kept = toolbarStops.get(toolbar);
  const stop = kept && usable.includes(kept as HTMLButtonElement) ? kept : usable[0];
  for (const button of buttons) button.tabIndex = button === stop ? 0 : -1;
}

function onToolbarFocus(this: HTMLElement, event: FocusEvent) {
  const button = (event.target as Element).closest("button");
  if (!button || !this.contains(button)) return;
  toolbarStops.set(this, button);
  settleToolbar(this);
}

function onToolbarKey(this: HTMLElement, event: KeyboardEvent) {
  if (event.altKey || event.ctrlKey || event.metaKey || event.isComposing) return;
  const usable = toolbarButtons(this).filter((b) => !b.disabled);
  const at = usable.indexOf(event.target as HTMLButtonElement);
  if (at < 0 || usable.length === 0) return;
  const next = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: usable.length - 1 }[event.key];
  if (next === undefined) return;
  event.preventDefault();
  usable[(next + usable.length) % usable.length]!.focus();
}

export const vToolbar: Directive<HTMLElement, string> = {
  mounted(element, binding) {
    element.setAttribute("role", "toolbar");
    if (binding.value) element.setAttribute("aria-label", binding.value);
    element.addEventListener("focusin", onToolbarFocus);
    element.addEventListener("keydown", onToolbarKey);
    settleToolbar(element);
  },
  // Buttons come, go and turn disabled as the page changes.
  updated: settleToolbar,
  beforeUnmount(element) {
    element.removeEventListener("focusin", onToolbarFocus);
    element.removeEventListener("keydown", onToolbarKey);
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
