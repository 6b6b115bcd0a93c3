// Front-end preferences in local storage under the prefix "quarnelle.".
const PREFIX = "quarnelle.";

export function readPref(key, fallback) {
  const value = window.localStorage.getItem(PREFIX + key);
  return value === null ? fallback : value;
}

export function writePref(key, value) {
  window.localStorage.setItem(PREFIX + key, value);
}
