// An import a person goes through in three steps: pick a file (or paste
// text), read it into a preview that nothing has been written from, then
// confirm. A failed read drops the preview, so a confirm never writes what an
// earlier file or rule gave.
import { ref, type ComputedRef, type Ref } from "vue";
import { useAction } from "./useAction";

export interface ImportFlowOptions {
  // Reading and importing show their failures in one place.
  oneError?: boolean;
}

export interface ImportFlow<P> {
  // Deeply reactive: a page lets the person correct the previewed rows.
  readonly preview: Ref<P | null>;
  readonly previewing: ComputedRef<boolean>;
  readonly previewError: Ref<unknown>;
  readonly importing: ComputedRef<boolean>;
  readonly importError: Ref<unknown>;
  // Asks for a file and goes on with it; a cancel does nothing.
  pick(choose: () => Promise<string | null>, then: (path: string) => Promise<unknown>): Promise<void>;
  read(step: () => Promise<P>): Promise<boolean>;
  confirm(write: () => Promise<unknown>): Promise<boolean>;
  // Forgets the preview and the failures (a dialog opened anew).
  reset(): void;
}

export function useImportFlow<P>(options: ImportFlowOptions = {}): ImportFlow<P> {
  const reading = useAction<P>();
  const writing = useAction();
  const preview = ref(null) as Ref<P | null>;
  const importError = options.oneError ? reading.error : writing.error;

  async function pick(choose: () => Promise<string | null>, then: (path: string) => Promise<unknown>) {
    let path: string | null;
    try {
      path = await choose();
    } catch (failure) {
      reading.error.value = failure;
      return;
    }
    if (path) await then(path);
  }

  async function read(step: () => Promise<P>): Promise<boolean> {
    const done = await reading.run(step);
    preview.value = done ? (reading.result.value as P) : null;
    return done;
  }

  async function confirm(write: () => Promise<unknown>): Promise<boolean> {
    importError.value = null;
    const finished = await writing.run(write);
    if (!finished && options.oneError) {
      importError.value = writing.error.value;
      writing.error.value = null;
    }
    return finished;
  }

  function reset() {
    preview.value = null;
    reading.error.value = null;
    writing.error.value = null;
  }

  return {
    preview,
    previewing: reading.busy,
    previewError: reading.error,
    importing: writing.busy,
    importError,
    pick,
    read,
    confirm,
    reset,
  };
}
