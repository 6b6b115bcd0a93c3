// The frameless window's own title bar: drag region and window buttons.
import { invoke } from "./ipc.js";

export function setupTitlebar() {
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const region = event.target.closest("[data-drag-region]");
    if (!region || event.target.closest("button, input, select")) return;
    if (event.detail === 2) {
      invoke("plugin:window|toggle_maximize");
    } else {
      invoke("plugin:window|start_dragging");
    }
  });
  document.getElementById("win-minimize").addEventListener("click", () => invoke("plugin:window|minimize"));
  document.getElementById("win-maximize").addEventListener("click", () => invoke("plugin:window|toggle_maximize"));
  // Closing asks the back end, which answers with "close-requested".
  document.getElementById("win-close").addEventListener("click", () => invoke("plugin:window|close"));
}
