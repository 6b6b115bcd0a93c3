// The theme preference: "system" follows the desktop, "light" and "dark" fix it.
import { readPref, writePref } from "./prefs.js";

const media = window.matchMedia("(prefers-color-scheme: dark)");

function apply(theme) {
  const dark = theme === "dark" || (theme === "system" && media.matches);
  document.documentElement.dataset.theme = dark ? "dark" : "light";
}

export function setupTheme() {
  const select = document.getElementById("theme");
  const current = readPref("theme", "system");
  select.value = ["system", "light", "dark"].includes(current) ? current : "system";
  apply(select.value);
  select.addEventListener("change", () => {
    writePref("theme", select.value);
    apply(select.value);
  });
  media.addEventListener("change", () => apply(select.value));
}
