// One stored setting (a row of the settings table) read, written and removed
// through the generic settings commands. An unset key is told apart from a
// failure: `get_config` fails with NOT_FOUND for it, and removing a key that
// is already unset leaves it unset, which is what the person asked for.
import { invoke } from "./bridge";
import { isCommandError } from "./errors";

function isNotFound(error: unknown): boolean {
  return isCommandError(error) && error.code === "NOT_FOUND";
}

// The stored value, or null when the key is unset.
export async function readSetting(key: string): Promise<string | null> {
  try {
    return await invoke("get_config", { key });
  } catch (error) {
    if (isNotFound(error)) return null;
    throw error;
  }
}

export async function writeSetting(key: string, value: string): Promise<void> {
  await invoke("set_config", { key, value });
}

export async function clearSetting(key: string): Promise<void> {
  try {
    await invoke("delete_config", { key });
  } catch (error) {
    if (!isNotFound(error)) throw error;
  }
}
