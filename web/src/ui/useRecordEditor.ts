// A page's list of stored records with one editor for them: the list is read
// (a failure is toasted, the list stays as it was), a record or a new one is
// opened in the dialog, saved (create or update, then the dialog closes and
// the list is read again), and deleted after a confirmation. The dialog's
// own steps (保存, AI 补全…) share one failure, shown in the dialog.
import { computed, reactive, shallowRef, type ComputedRef, type Ref, type UnwrapNestedRefs } from "vue";
import { confirmDanger } from "./confirm";
import { toastError } from "./toast";
import { useKeyedAction } from "./useAction";

export interface RecordEditorOptions<R extends { id: number }, F extends object> {
  // Reads the list; without it the list lives elsewhere (the editor of one record).
  load?: () => Promise<R[]>;
  // The form for a stored record, or for a new one (null).
  formOf: (record: R | null) => F;
  create: (form: F) => Promise<unknown>;
  update: (id: number, form: F) => Promise<unknown>;
  // Steps after the record itself is stored. A new record's id is kept before
  // they run, so that when one of them fails, saving again updates the record
  // instead of creating it a second time.
  afterStore?: (id: number, form: F) => Promise<unknown>;
  // After the dialog closed and the list was read again.
  afterSave?: () => void;
  // Where the open state lives when the page's parent owns it (v-model).
  open?: Ref<boolean>;
  // The confirmation and the delete of one record.
  removal?: {
    question: (record: R) => { message: string; title?: string };
    remove: (record: R) => Promise<unknown>;
  };
}

export interface RecordEditor<R extends { id: number }, F extends object, K extends string> {
  readonly records: Ref<R[]>;
  // The list was read at least once.
  readonly loaded: Ref<boolean>;
  readonly open: Ref<boolean>;
  // The record in the dialog; null for a new one.
  readonly editId: Ref<number | null>;
  readonly isNew: ComputedRef<boolean>;
  readonly form: UnwrapNestedRefs<F>;
  readonly error: Ref<unknown>;
  isBusy(key: K | "save"): boolean;
  reload(): Promise<void>;
  edit(record: R | null): void;
  save(): Promise<boolean>;
  // One of the dialog's own steps; its failure shows in the dialog.
  run(key: K, step: () => Promise<unknown>): Promise<boolean>;
  // A step that cannot start shows why in the dialog.
  refuse(message: string): void;
  remove(record: R): Promise<void>;
}

export function useRecordEditor<R extends { id: number }, F extends object, K extends string = never>(
  options: RecordEditorOptions<R, F>,
): RecordEditor<R, F, K> {
  const records = shallowRef<R[]>([]);
  const loaded = shallowRef(false);
  const open = options.open ?? shallowRef(false);
  const editId = shallowRef<number | null>(null);
  const form = reactive(options.formOf(null));
  const action = useKeyedAction<K | "save">();

  async function reload() {
    if (!options.load) return;
    try {
      records.value = await options.load();
      loaded.value = true;
    } catch (failure) {
      toastError(failure);
    }
  }

  function edit(record: R | null) {
    editId.value = record?.id ?? null;
    Object.assign(form, options.formOf(record));
    action.error.value = null;
    open.value = true;
  }

  function save(): Promise<boolean> {
    return action.run("save", async () => {
      const values = form as F;
      let id = editId.value;
      if (id === null) {
        const created = await options.create(values);
        if (options.afterStore) {
          id = created as number;
          editId.value = id;
        }
      } else await options.update(id, values);
      if (options.afterStore) await options.afterStore(id!, values);
      open.value = false;
      await reload();
      options.afterSave?.();
    });
  }

  async function remove(record: R) {
    const removal = options.removal;
    if (!removal) return;
    const { message, title } = removal.question(record);
    if (!(await confirmDanger(message, title === undefined ? {} : { title }))) return;
    try {
      await removal.remove(record);
      await reload();
    } catch (failure) {
      toastError(failure);
    }
  }

  return {
    records,
    loaded,
    open,
    editId,
    isNew: computed(() => editId.value === null),
    form,
    error: action.error,
    isBusy: action.isBusy,
    reload,
    edit,
    save,
    run: action.run,
    refuse: (message) => {
      action.error.value = message;
    },
    remove,
  };
}
