// A form that keeps what was typed: a failed save leaves every value as the
// person entered it and shows the command's own message beside the field it
// concerns (or under the form when no field is named).
import { reactive, ref } from "vue";
import { errorText } from "@/api/errors";

export interface KeptForm<T extends object> {
  values: T;
  saving: { value: boolean };
  error: { value: string };
  errorField: { value: keyof T | "" };
  submit(): Promise<boolean>;
  reset(next: T): void;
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
  const saving = ref(false);
  const error = ref("");
  const errorField = ref<keyof T | "">("");
  async function submit(): Promise<boolean> {
    if (saving.value) return false;
    saving.value = true;
    error.value = "";
    errorField.value = "";
    try {
      await options.save(copy(values));
      return true;
    } catch (failure) {
      error.value = errorText(failure);
      errorField.value = options.fieldOf?.(error.value) ?? "";
      return false;
    } finally {
      saving.value = false;
    }
  }
  function reset(next: T): void {
    Object.assign(values, copy(next));
    error.value = "";
    errorField.value = "";
  }
  function fieldError(field: keyof T): string {
    return errorField.value === field ? error.value : "";
  }
  return { values, saving, error, errorField: errorField as KeptForm<T>["errorField"], submit, reset, fieldError };
}
