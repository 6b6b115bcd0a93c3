// A form that keeps what was typed: a failed save leaves every value as the
// person entered it and shows the command's own message beside the field it
// concerns (or under the form when no field is named).
import { computed, reactive } from "vue";
import { errorText } from "@/api/errors";
import { useAction } from "./useAction";

export interface KeptForm<T extends object> {
  values: T;
  readonly saving: { readonly value: boolean };
  // The failure's text, for a message beside its field.
  readonly error: { readonly value: string };
  readonly errorField: { readonly value: keyof T | "" };
  // The failure as it came when it names no field, for <CommandErrorText>
  // under the form (which adds the way to the settings that mend it).
  readonly formFailure: { readonly value: unknown };
  submit(): Promise<boolean>;
  reset(next: T): void;
  // The stored values read while the person may already be typing: a field
  // changed since the form was made (or last reset, filled or saved) keeps
  // what was typed; the others take the stored value.
  fill(stored: T): void;
  fieldError(field: keyof T): string;
}

export interface KeptFormOptions<T> {
  save: (values: T) => Promise<unknown>;
  // Which field a failure message concerns, if any.
  fieldOf?: (message: string) => keyof T | null;
}

// Form values are plain JSON data; a copy never shares a nested object.
function copy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

export function useKeptForm<T extends object>(initial: T, options: KeptFormOptions<T>): KeptForm<T> {
  const values = reactive(copy(initial)) as T;
  // What each field held when it was last set from outside the person.
  let untouched = copy(initial);
  const action = useAction();
  const error = computed(() => (action.error.value === null ? "" : errorText(action.error.value)));
  const errorField = computed<keyof T | "">(() => (error.value === "" ? "" : (options.fieldOf?.(error.value) ?? "")));
  const formFailure = computed(() => (errorField.value === "" ? action.error.value : null));
  async function submit(): Promise<boolean> {
    if (action.busy.value) return false;
    const sent = copy(values);
    const saved = await action.run(() => options.save(sent));
    // What was saved is stored now: a later read may show its newer value.
    if (saved) untouched = copy(sent);
    return saved;
  }
  function reset(next: T): void {
    Object.assign(values, copy(next));
    untouched = copy(next);
    action.error.value = null;
  }
  function fill(stored: T): void {
    const current = values as Record<string, unknown>;
    const before = untouched as Record<string, unknown>;
    const kept = copy(stored) as Record<string, unknown>;
    for (const key of Object.keys(kept)) {
      if (JSON.stringify(current[key]) === JSON.stringify(before[key])) current[key] = kept[key];
    }
    untouched = copy(stored);
  }
  function fieldError(field: keyof T): string {
    return errorField.value === field ? error.value : "";
  }
  return { values, saving: action.busy, error, errorField, formFailure, submit, reset, fill, fieldError };
}
