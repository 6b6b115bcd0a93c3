// The front end's own preferences, in local storage under "quarnelle.", each
// with its allowed values and default. Reactive, so every page follows a
// change at once.
import { reactive, watch } from "vue";

const PREFIX = "quarnelle.";

export type Theme = "system" | "light" | "dark";
export type CloseBehavior = "ask" | "minimize" | "exit";

export interface Preferences {
  theme: Theme;
  closeBehavior: CloseBehavior;
  autoRevise: boolean;
  autoSetCurrentImage: boolean;
}

const choices = {
  theme: ["system", "light", "dark"],
  closeBehavior: ["ask", "minimize", "exit"],
} as const;

export const defaultPreferences: Preferences = {
  theme: "system",
  closeBehavior: "ask",
  autoRevise: false,
  autoSetCurrentImage: true,
};

export function readPref(key: string): string | null {
  try {
    return window.localStorage.getItem(PREFIX + key);
  } catch {
    return null;
  }
}

export function writePref(key: string, value: string): void {
  try {
    window.localStorage.setItem(PREFIX + key, value);
  } catch {
    // Storage refused (private mode, quota): the choice holds for this run.
  }
}

function readChoice<K extends keyof typeof choices>(key: K): Preferences[K] {
  const value = readPref(key);
  return ((choices[key] as readonly string[]).includes(value ?? "") ? value : defaultPreferences[key]) as Preferences[K];
}

function readFlag(key: "autoRevise" | "autoSetCurrentImage"): boolean {
  const value = readPref(key);
  return value === null ? defaultPreferences[key] : value === "true";
}

export function loadPreferences(): Preferences {
  return {
    theme: readChoice("theme"),
    closeBehavior: readChoice("closeBehavior"),
    autoRevise: readFlag("autoRevise"),
    autoSetCurrentImage: readFlag("autoSetCurrentImage"),
  };
}

export const preferences = reactive(loadPreferences());

watch(
  () => ({ ...preferences }),
  (now) => {
    for (const [key, value] of Object.entries(now)) writePref(key, String(value));
  },
);
