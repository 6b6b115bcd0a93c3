// The theme preference: "system" follows the desktop, "light" and "dark" fix
// it. Element Plus's dark variables follow the class "dark" on <html>; the
// page's own colours follow data-theme.
import { watchEffect, ref } from "vue";
import { preferences } from "@/stores/prefs";

const media = window.matchMedia("(prefers-color-scheme: dark)");
const systemDark = ref(media.matches);
media.addEventListener("change", () => {
  systemDark.value = media.matches;
});

export function isDark(theme: string, systemIsDark: boolean): boolean {
  return theme === "dark" || (theme === "system" && systemIsDark);
}

export function setupTheme(): void {
  watchEffect(() => {
    const dark = isDark(preferences.theme, systemDark.value);
    document.documentElement.dataset.theme = dark ? "dark" : "light";
    document.documentElement.classList.toggle("dark", dark);
  });
}
