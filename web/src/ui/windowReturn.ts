// When the person comes back to the window (it regains the focus, or is shown
// again after being minimised or hidden), lists are read anew, so what an AI
// client or another program made meanwhile appears without leaving the page.
import { onActivated, onBeforeUnmount, onDeactivated, onMounted } from "vue";

// A return brings a focus and a visibility change together; within `apart`
// milliseconds they count as one.
export function watchWindowReturn(refresh: () => void, apart = 500): () => void {
  let last = -Infinity;
  const returned = () => {
    if (document.visibilityState === "hidden") return;
    const now = performance.now();
    if (now - last < apart) return;
    last = now;
    refresh();
  };
  window.addEventListener("focus", returned);
  document.addEventListener("visibilitychange", returned);
  return () => {
    window.removeEventListener("focus", returned);
    document.removeEventListener("visibilitychange", returned);
  };
}

// The same for a page: listens while the page is shown (not while it waits
// in the cache of kept pages).
export function useWindowReturn(refresh: () => void): void {
  let stop: (() => void) | null = null;
  const listen = () => {
    stop ??= watchWindowReturn(refresh);
  };
  const quiet = () => {
    stop?.();
    stop = null;
  };
  onMounted(listen);
  onActivated(listen);
  onDeactivated(quiet);
  onBeforeUnmount(quiet);
}
