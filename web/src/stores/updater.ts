// The updater's state for the whole page: the snapshot from "updater://state",
// the first check 5 seconds after start and every 30 minutes after (a newer
// release is downloaded at once), and install-then-restart.
import { ref } from "vue";
import { invoke, invokePlugin } from "@/api/bridge";
import { listen, type UpdaterSnapshot } from "@/api/events";

const FIRST_CHECK_DELAY_MS = 5 * 1000;
const CHECK_INTERVAL_MS = 30 * 60 * 1000;

export const updaterSnapshot = ref<UpdaterSnapshot | null>(null);
// The failure of the last install as it came (null when none).
export const installError = ref<unknown>(null);

export function checkForUpdate(): Promise<unknown> {
  // A failed check leaves the state as it was; the next one tries again.
  return invoke("updater_check", { autoDownload: true }).catch(() => {});
}

export async function installUpdate(): Promise<void> {
  installError.value = null;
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
