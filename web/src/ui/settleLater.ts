// Work that follows a stream of changes without running on each of them: it
// runs `quiet` ms after the last change, and while changes keep coming at
// least every `most` ms, so a figure kept this way still follows steady typing.
export interface SettleLater {
  // A change: the work runs a little later.
  soon(): void;
  // The work runs now (and what was due is done).
  now(): void;
  stop(): void;
}

export function settleLater(work: () => void, quiet: number, most: number): SettleLater {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let firstDue: number | null = null;
  const stop = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    firstDue = null;
  };
  const now = () => {
    stop();
    work();
  };
  return {
    soon() {
      const at = Date.now();
      firstDue ??= at;
      if (timer) clearTimeout(timer);
      timer = setTimeout(now, Math.max(0, Math.min(quiet, firstDue + most - at)));
    },
    now,
    stop,
  };
}
