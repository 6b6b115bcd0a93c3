// What must happen before the window is closed, minimised away or the program
// ends: a page with unsaved work registers a guard that saves or asks; a guard
// answering false keeps the window as it is.
type CloseGuard = () => Promise<boolean>;

const guards = new Set<CloseGuard>();

export function addCloseGuard(guard: CloseGuard): () => void {
  guards.add(guard);
  return () => guards.delete(guard);
}

export async function passCloseGuards(): Promise<boolean> {
  for (const guard of [...guards]) {
    if (!(await guard())) return false;
  }
  return true;
}
