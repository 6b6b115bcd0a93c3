// An export a person starts with a button: where to write is asked first (a
// cancel does nothing), then the command runs, and the path it wrote is kept
// for 打开文件夹. A failure, the file dialog's included, is kept for the page
// to show where it happened.
import { shallowRef, type ComputedRef, type Ref, type ShallowRef } from "vue";
import { useAction } from "./useAction";

export interface ExportSteps<T> {
  // Asks where to write; null when the person cancelled. Without it the
  // export writes where its own settings say.
  choose?: () => Promise<string | null>;
  run: (dest: string) => Promise<T>;
  // The path shown with 打开文件夹; the chosen one unless the answer names another.
  pathOf?: (answer: T, dest: string) => string;
  // The last export stays on show while the next one runs (a dialog that
  // says where it wrote); otherwise it is cleared when the next one starts.
  keepLast?: boolean;
}

export interface Export<T> {
  readonly busy: ComputedRef<boolean>;
  readonly error: Ref<unknown>;
  // The last answer, and the path it was written to ("" before the first).
  readonly result: ShallowRef<T | undefined>;
  readonly path: Ref<string>;
  start(): Promise<void>;
  // Forgets the last export and its failure (a dialog opened anew).
  reset(): void;
}

export function useExport<T>(steps: ExportSteps<T>): Export<T> {
  const action = useAction<T>();
  const path = shallowRef("");

  async function start() {
    let dest = "";
    if (steps.choose) {
      let chosen: string | null;
      try {
        chosen = await steps.choose();
      } catch (failure) {
        // The file dialog itself failed: shown where the export's failures show.
        reset();
        action.error.value = failure;
        return;
      }
      if (!chosen) return;
      dest = chosen;
    }
    if (!steps.keepLast) reset();
    const done = await action.run(() => steps.run(dest));
    if (done) path.value = steps.pathOf ? steps.pathOf(action.result.value as T, dest) : dest;
  }

  function reset() {
    action.result.value = undefined;
    action.error.value = null;
    path.value = "";
  }

  return { busy: action.busy, error: action.error, result: action.result, path, start, reset };
}
