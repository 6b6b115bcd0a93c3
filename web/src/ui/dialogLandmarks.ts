// Element Plus draws a dialog's or drawer's title bar and button row as
// <header> and <footer>. A dialog appended to the body has no landmark around
// it, so a screen reader would take them for a second banner and content-info
// of the window. When a dialog or drawer opens (its focus trap takes the
// focus), they become plain parts of it.
import { BOXES, TRAPPED } from "./dialogFocus";

export function keepDialogsOutOfLandmarks(doc: Document = document): () => void {
  const listener = (event: Event) => {
    const box = event.target;
    if (!(box instanceof HTMLElement) || !box.matches(BOXES)) return;
    for (const part of box.querySelectorAll(":scope > header, :scope > footer")) part.setAttribute("role", "none");
  };
  doc.addEventListener(TRAPPED, listener, true);
  return () => doc.removeEventListener(TRAPPED, listener, true);
}
