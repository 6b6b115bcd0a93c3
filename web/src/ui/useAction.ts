// What a page does when a person presses a button that runs a command: the
// button shows it is busy, the last failure is kept for the page to show (or
// is toasted, for work that ends out of sight), and the answer is kept. A
// failure never escapes as an unhandled rejection; `run` says whether the
// step finished.
import { computed, reactive, shallowRef, type ComputedRef, type Ref, type ShallowRef } from "vue";
import { toastError } from "./toast";

// "inline": the page shows `error` where it happened (<CommandErrorText>).
// "toast": the failure is also toasted, for a page with nowhere to show it.
export type FailureShown = "inline" | "toast";

export interface Action<T> {
  readonly busy: ComputedRef<boolean>;
  readonly error: Ref<unknown>;
  readonly result: ShallowRef<T | undefined>;
  run(step: () => Promise<T>): Promise<boolean>;
}

export function useAction<T = unknown>(shown: FailureShown = "inline"): Action<T> {
  const running = shallowRef(0);
  const error = shallowRef<unknown>(null);
  const result = shallowRef<T | undefined>(undefined);

  async function run(step: () => Promise<T>): Promise<boolean> {
    running.value += 1;
    error.value = null;
    try {
      result.value = await step();
      return true;
    } catch (failure) {
      error.value = failure;
      if (shown === "toast") toastError(failure);
      return false;
    } finally {
      running.value -= 1;
    }
  }

  return { busy: computed(() => running.value > 0), error, result, run };
}

// The form for a page that runs several actions side by side (a row's own
// buttons, the steps of a dialog): each key is busy on its own, and the page
// keeps one failure, the last one, with the key it came from.
export interface KeyedAction<K extends string> {
  readonly anyBusy: ComputedRef<boolean>;
  readonly error: Ref<unknown>;
  readonly errorKey: Ref<K | null>;
  isBusy(key: K): boolean;
  run(key: K, step: () => Promise<unknown>): Promise<boolean>;
}

export function useKeyedAction<K extends string>(shown: FailureShown = "inline"): KeyedAction<K> {
  const running = reactive(new Map<K, number>());
  const error = shallowRef<unknown>(null);
  const errorKey: Ref<K | null> = shallowRef(null);

  async function run(key: K, step: () => Promise<unknown>): Promise<boolean> {
    running.set(key, (running.get(key) ?? 0) + 1);
    error.value = null;
    errorKey.value = null;
    try {
      await step();
      return true;
    } catch (failure) {
      error.value = failure;
      errorKey.value = key;
      if (shown === "toast") toastError(failure);
      return false;
    } finally {
      const left = (running.get(key) ?? 1) - 1;
      if (left > 0) running.set(key, left);
      else running.delete(key);
    }
  }

  return {
    anyBusy: computed(() => running.size > 0),
    error,
    errorKey,
    isBusy: (key) => running.has(key),
    run,
  };
}
