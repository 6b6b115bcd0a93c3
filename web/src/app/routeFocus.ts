// After a route change the focus goes to the heading of the view that
// changed, so a keyboard goes on from the top of the new view and a screen
// reader says where it is: the place's heading (作品库, a work's title, 设置)
// when the place or the work changed, the tab's heading when only the tab did.
// A view names its heading of a level with data-view-heading="<level>";
// without one, its first heading is taken. The focus is left alone where
// something else took it meanwhile (a dialog, a field the page focused).
import type { RouteLocationNormalized, Router } from "vue-router";

// How long a view may take to show its heading (a work's title comes with
// the work).
const HEADING_WAIT_MS = 3000;

// The level of the first view that differs between the two routes (0 the
// place, 1 a tab in it), or -1 when the same views show the same records.
export function changedLevel(to: RouteLocationNormalized, from: RouteLocationNormalized): number {
  const levels = Math.max(to.matched.length, from.matched.length);
  for (let level = 0; level < levels; level++) {
    const record = to.matched[level];
    if (record !== from.matched[level]) return level;
    const params = [...record!.path.matchAll(/:(\w+)/g)].map((m) => m[1]!);
    if (params.some((name) => String(to.params[name]) !== String(from.params[name]))) return level;
  }
  return -1;
}

function headingOf(to: RouteLocationNormalized, level: number): HTMLElement | null {
  const named = document.querySelector<HTMLElement>(`[data-view-heading="${level}"]`);
  if (named) return named;
  const root: unknown = to.matched[level]?.instances.default?.$el;
  const view = root instanceof Element ? root : root instanceof Node ? root.parentElement : null;
  if (!view) return null;
  return view.matches("h1, h2, h3") ? (view as HTMLElement) : view.querySelector<HTMLElement>("h1, h2, h3");
}

export function focusHeadingsAfterRouteChanges(router: Router): void {
  // The navigation whose heading is still to take the focus: the lowest
  // level changed since the focus last moved (a redirect right after opening
  // a work still lands on the work's title), and where the focus was then.
  let pending: { level: number; focusWas: Element | null; since: number } | null = null;
  let frame = 0;

  function tryFocus(to: RouteLocationNormalized) {
    const now = pending;
    if (!now) return;
    const active = document.activeElement;
    if (active && active !== document.body && active !== now.focusWas && active.isConnected) {
      pending = null;
      return;
    }
    const heading = headingOf(to, now.level);
    if (heading && heading.textContent?.trim()) {
      pending = null;
      if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
      heading.focus({ preventScroll: true });
      return;
    }
    if (performance.now() - now.since < HEADING_WAIT_MS) frame = requestAnimationFrame(() => tryFocus(to));
    else pending = null;
  }

  router.afterEach((to, from, failure) => {
    if (failure || from.matched.length === 0) return;
    const level = changedLevel(to, from);
    if (level < 0) return;
    pending = {
      level: Math.min(level, pending?.level ?? level),
      focusWas: pending?.focusWas ?? document.activeElement,
      since: performance.now(),
    };
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => tryFocus(to));
  });
}
