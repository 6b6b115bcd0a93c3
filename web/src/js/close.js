// What closing the window means, by the preference closeBehavior:
// "ask" (default) shows a choice, "minimize" minimises, "exit" ends the program.
import { invoke, listen } from "./ipc.js";
import { readPref, writePref } from "./prefs.js";

const BEHAVIORS = ["ask", "minimize", "exit"];

export function closeBehavior() {
  const value = readPref("closeBehavior", "ask");
  return BEHAVIORS.includes(value) ? value : "ask";
}

function act(behavior) {
  if (behavior === "minimize") return invoke("plugin:window|minimize");
  if (behavior === "exit") return invoke("plugin:process|exit", { code: 0 });
  return null;
}

export function setupCloseHandling() {
  const dialog = document.getElementById("close-dialog");
  const remember = document.getElementById("close-remember");
  const select = document.getElementById("close-behavior");
  select.value = closeBehavior();
  select.addEventListener("change", () => writePref("closeBehavior", select.value));

  const choose = (behavior) => {
    dialog.hidden = true;
    if (remember.checked) {
      writePref("closeBehavior", behavior);
      select.value = behavior;
    }
    act(behavior);
  };
  document.getElementById("close-cancel").addEventListener("click", () => { dialog.hidden = true; });
  document.getElementById("close-minimize").addEventListener("click", () => choose("minimize"));
  document.getElementById("close-exit").addEventListener("click", () => choose("exit"));

  listen("close-requested", () => {
    document.body.dataset.closeRequests = String(Number(document.body.dataset.closeRequests || 0) + 1);
    const behavior = closeBehavior();
    if (behavior === "ask") {
      remember.checked = false;
      dialog.hidden = false;
    } else {
      act(behavior);
    }
  });
}
