// The updater's state for the whole page: the snapshot from "updater://state",
// the first check 5 seconds after start and every 30 minutes after (a newer
// release is downloaded at once), what the last check found when it left the
// updater idle, and install-then-restart.
import { ref, watch } from "vue";
import { invoke, invokePlugin } from "@/api/bridge";
import { listen, type UpdaterSnapshot } from "@/api/events";
import { passCloseGuards } from "./closeGuards";

const FIRST_CHECK_DELAY_MS = 5 * 1000;
const CHECK_INTERVAL_MS = 30 * 60 * 1000;

export const updaterSnapshot = ref<UpdaterSnapshot | null>(null);
// The failure of the last install as it came (null when none).
export const installError = ref<unknown>(null);

// What a check that answered "idle" found: nothing newer ("latest"), or
// nothing to ask, in a build made without an update address, which answers at
// once and never reports "checking" ("unconfigured"). Null before any check
// has answered.
export type IdleCheck = "latest" | "unconfigured";
export const lastIdleCheck = ref<IdleCheck | null>(null);

// One check; a failure comes back to the caller.
export async function runCheck(autoDownload: boolean): Promise<UpdaterSnapshot> {
  let sawChecking = false;
  const stop = watch(() => updaterSnapshot.value?.phase, (phase) => void (phase === "checking" && (sawChecking = true)), { flush: "sync" });
  try {
    const answer = (await invoke("updater_check", { autoDownload })) as UpdaterSnapshot;
    if (answer.phase === "idle") lastIdleCheck.value = sawChecking ? "latest" : "unconfigured";
    return answer;
  } finally {
    stop();
  }
}

export function checkForUpdate(): Promise<unknown> {
  // A failed check leaves the state as it was; the next one tries again.
  return runCheck(true).catch(() => {});
}

// The restart is a way out too: unsaved work is saved or the person chooses
// first, and choosing to stay installs nothing.
export async function installUpdate(): Promise<void> {
  installError.value = null;
  if (!(await passCloseGuards())) return;
  try {
    await invoke("updater_install");
    await invokePlugin("plugin:process|restart");
  } catch (error) {
    installError.value = error;
  }
}

export function setupUpdater(): void {
  listen("updater://state", (snapshot) => {
    updaterSnapshot.value = snapshot;
  });
  listen("tray:install-update", () => void installUpdate());
  invoke("updater_state").then(
    (snapshot) => {
      updaterSnapshot.value = snapshot as UpdaterSnapshot;
    },
    () => {},
  );
  setTimeout(() => {
    void checkForUpdate();
    setInterval(() => void checkForUpdate(), CHECK_INTERVAL_MS);
  }, FIRST_CHECK_DELAY_MS);
}
