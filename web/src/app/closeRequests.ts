// What a request to close the window does (the desktop's close button, the
// title bar's): unsaved work is saved or the person chooses first, then the
// preference closeBehavior decides; "ask" opens the close dialog, which is
// loaded only then.
import { ref } from "vue";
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
