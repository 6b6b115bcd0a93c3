// Long synchronous commands (imports, package export) run on the window's
// main thread and hold its painting until they answer. The busy text is shown
// and painted first, then the command is called.
import type { Ref } from "vue";

export function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}

export async function whileBusy<T>(busy: Ref<string>, text: string, work: () => Promise<T>): Promise<T> {
  busy.value = text;
  await nextPaint();
  try {
    return await work();
  } finally {
    busy.value = "";
  }
}
