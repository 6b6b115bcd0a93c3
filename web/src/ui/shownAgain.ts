// The main pages are kept alive between visits (App.vue), so a visit makes
// nothing new; each reads what it shows again whenever it is shown again, so
// that what changed meanwhile (an AI client's work, another page's edit)
// shows as it would on a fresh page.
import { onActivated, onDeactivated, ref, type Ref } from "vue";

export function onShownAgain(read: () => void): void {
  let shown = false;
  onActivated(() => {
    if (shown) read();
    shown = true;
  });
}

// True while the page is on screen: what it holds inside (a work's tab, a
// settings tab) is made only then, fresh on each visit as before, so nothing
// of it runs while the page waits in the cache.
export function useShown(): Ref<boolean> {
  const shown = ref(true);
  onActivated(() => (shown.value = true));
  onDeactivated(() => (shown.value = false));
  return shown;
}
