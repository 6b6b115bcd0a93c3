// A dialog or drawer that opens puts the focus on its first control: the first
// field or button of its body, else of its footer, else its close button.
// Element Plus's own choice is the dialog box itself or, for a drawer, an
// invisible span, where a keyboard or a screen reader lands on nothing.
//
// Element Plus's focus trap sends "focus-trap.focus-after-trapped" (cancelable,
// not bubbling) to the dialog or drawer box when it takes the focus; a capture
// listener on the document sees it first, cancels it and places the focus.

export const TRAPPED = "focus-trap.focus-after-trapped";
export const BOXES = ".el-dialog, .el-drawer";
const CONTROLS =
  "input:not([type='hidden']):not(:disabled), textarea:not(:disabled), select:not(:disabled), button:not(:disabled), a[href], [tabindex]:not([tabindex='-1']), [contenteditable='true']";
const PARTS = [".el-dialog__body, .el-drawer__body", ".el-dialog__footer, .el-drawer__footer", ".el-dialog__header, .el-drawer__header"];
// A body whose fields come with an answer (a record read on open) gets them
// some time before the footer is chosen instead.
const WAITS_MS = [50, 150, 400];

function shown(element: Element): boolean {
  return element.getClientRects().length > 0 && !element.closest("[aria-hidden='true'], [inert]");
}

// The first control of the box's body (or, with `anywhere`, of its footer,
// then its header), in the order Tab takes them.
export function firstControl(box: Element, anywhere: boolean): HTMLElement | null {
  for (const part of anywhere ? PARTS : PARTS.slice(0, 1)) {
    for (const section of box.querySelectorAll(part)) {
      if (section.closest(BOXES) !== box) continue;
      for (const control of section.querySelectorAll<HTMLElement>(CONTROLS)) if (shown(control)) return control;
    }
  }
  return null;
}

// Where the focus waits while the body has no control yet: where Element
// Plus would have put it, so it is inside the box.
function holdingPlace(box: HTMLElement): HTMLElement {
  return box.querySelector<HTMLElement>(":scope > .el-drawer__sr-focus") ?? box;
}

function land(box: HTMLElement, attempt: number) {
  const waiting = holdingPlace(box);
  // The person moved on meanwhile (a click into the box, or the box closed).
  if (attempt > 0 && document.activeElement !== waiting) return;
  const last = attempt === WAITS_MS.length;
  const control = firstControl(box, last);
  if (control) {
    control.focus();
    return;
  }
  if (attempt === 0) waiting.focus();
  if (!last) window.setTimeout(() => land(box, attempt + 1), WAITS_MS[attempt]);
}

export function focusFirstControlOfDialogs(doc: Document = document): () => void {
  const listener = (event: Event) => {
    const box = event.target;
    if (!(box instanceof HTMLElement) || !box.matches(BOXES)) return;
    event.preventDefault();
    land(box, 0);
  };
  doc.addEventListener(TRAPPED, listener, true);
  return () => doc.removeEventListener(TRAPPED, listener, true);
}
