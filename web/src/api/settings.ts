// One stored setting (a row of the settings table) read, written and removed
// through the generic settings commands. An unset key is told apart from a
// failure: `get_config` fails with NOT_FOUND for it, and removing a key that
// is already unset leaves it unset, which is what the person asked for.
import { invoke } from "./bridge";
import { isCommandError } from "./errors";
import { whiteSpaceCodes } from "./generated/rules";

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

// How pictures of another shape fill the film frame: one global setting that
// the film, its variants and the covers all read. The core crops only for a
// stored "crop" (ASCII letters in any case, White_Space around it ignored);
// an unset key, an empty value, "blur" and anything else give the blurred
// background. Every page shows the setting through this one reading.
export const FILM_FIT_KEY = "film_fit_mode";

export type FitMode = "crop" | "blur";

// White space at either end, as the core trims it (its own list of the
// characters: U+FEFF and U+200B are not among them, U+0085 is).
const whiteSpaceClass = whiteSpaceCodes.map((code) => `\\u{${code.toString(16)}}`).join("");
const whiteSpaceAround = new RegExp(`^[${whiteSpaceClass}]+|[${whiteSpaceClass}]+$`, "gu");

export function fitModeOf(stored: string | null): FitMode {
  if (stored === null) return "blur";
  const word = stored.replace(whiteSpaceAround, "").replace(/[A-Z]/g, (c) => c.toLowerCase());
  return word === "crop" ? "crop" : "blur";
}

export async function readFitMode(): Promise<FitMode> {
  return fitModeOf(await readSetting(FILM_FIT_KEY));
}
