// What a request to close the window does (the desktop's close button, the
// title bar's): unsaved work is saved or the person chooses first, then the
// preference closeBehavior decides; "ask" opens the close dialog, which is
// loaded only then. The tray's 退出 passes the same guards before the program
// ends.
import { ref } from "vue";
import { invokePlugin } from "@/api/bridge";
import { listen } from "@/api/events";
import { actOnClose } from "./closeBehavior";
import { passCloseGuards } from "@/stores/closeGuards";
import { loadPreferences, preferences } from "@/stores/prefs";

// The close dialog is asked for (and shown while this holds).
export const closeAsked = ref(false);

export function listenForCloseRequests(): void {
  listen("close-requested", async () => {
    document.body.dataset.closeRequests = String(Number(document.body.dataset.closeRequests || 0) + 1);
    if (!(await passCloseGuards())) return;
    // Read anew: the stored choice is what counts, however it was written.
    const behavior = loadPreferences().closeBehavior;
    preferences.closeBehavior = behavior;
    if (behavior === "ask") closeAsked.value = true;
    else void actOnClose(behavior);
  });
}

declare global {
  interface Window {
    __QUARNELLE_QUIT__?: () => string;
  }
}

// The tray's 退出 reaches the page here (the shell calls it): it answers at
// once that it has taken the request, then ends the program once the guards
// agree, or stays when the person chooses to. A second 退出 while the person
// is being asked waits for the same answer. Without this answer the shell
// ends the program by itself.
export function takeQuitRequests(): void {
  let quitting: Promise<void> | null = null;
  window.__QUARNELLE_QUIT__ = () => {
    quitting ??= (async () => {
      try {
        if (await passCloseGuards()) await invokePlugin("plugin:process|exit", { code: 0 });
      } finally {
        quitting = null;
      }
    })();
    return "asking";
  };
}
