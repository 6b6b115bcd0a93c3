import { describe, expect, it, vi } from "vitest";

const toasted: unknown[] = [];
const answers: boolean[] = [];
const asked: { message: string; options: unknown }[] = [];
vi.mock("./toast", () => ({ toastError: (failure: unknown) => void toasted.push(failure) }));
vi.mock("./confirm", () => ({
  confirmDanger: async (message: string, options: unknown) => {
    asked.push({ message, options });
    return answers.shift() ?? false;
  },
}));

const { useRecordEditor } = await import("./useRecordEditor");

interface Entry {
  id: number;
  term: string;
}

const refused = { code: "INVALID_INPUT", message: "参数无效: 词条不能为空" };

// A store of entries behind the editor, with the calls it answered.
function fixture(options: { failCreate?: boolean; failFollowUpOnce?: boolean; failLoad?: boolean; failRemove?: boolean; followUp?: boolean } = {}) {
  const stored: Entry[] = [{ id: 1, term: "青云门" }];
  const calls: string[] = [];
  const state = { failLoad: options.failLoad ?? false };
  let followUpFails = options.failFollowUpOnce ?? false;
  const editor = useRecordEditor<Entry, { term: string; hint: string }, "ai">({
    load: async () => {
      calls.push("load");
      if (state.failLoad) throw refused;
      return stored.map((e) => ({ ...e }));
    },
    formOf: (e) => ({ term: e?.term ?? "", hint: "" }),
    create: async (form) => {
      calls.push(`create ${form.term}`);
      if (options.failCreate) throw refused;
      const id = stored.length + 1;
      stored.push({ id, term: form.term });
      return id;
    },
    update: async (id, form) => {
      calls.push(`update ${id} ${form.term}`);
      stored.find((e) => e.id === id)!.term = form.term;
    },
    ...(options.followUp || options.failFollowUpOnce
      ? {
          afterStore: async (id: number) => {
            calls.push(`follow-up ${id}`);
            if (followUpFails) {
              followUpFails = false;
              throw refused;
            }
          },
        }
      : {}),
    removal: {
      question: (e) => ({ message: `删除词条「${e.term}」？`, title: "删除词条" }),
      remove: async (e) => {
        calls.push(`remove ${e.id}`);
        if (options.failRemove) throw refused;
        stored.splice(stored.findIndex((s) => s.id === e.id), 1);
      },
    },
  });
  return { editor, stored, calls, state };
}

describe("a record editor", () => {
  it.each([
    { name: "a new record is created", record: null, term: "天机阁", call: "create 天机阁", terms: ["青云门", "天机阁"] },
    { name: "a stored record is updated", record: { id: 1, term: "青云门" }, term: "青云宗", call: "update 1 青云宗", terms: ["青云宗"] },
  ])("saves: $name, the dialog closes and the list is read again", async ({ record, term, call, terms }) => {
    const { editor, calls } = fixture();
    editor.edit(record);
    expect(editor.open.value).toBe(true);
    expect(editor.isNew.value).toBe(record === null);
    expect(editor.form.term).toBe(record?.term ?? "");
    editor.form.term = term;
    expect(await editor.save()).toBe(true);
    expect(calls).toEqual([call, "load"]);
    expect(editor.open.value).toBe(false);
    expect(editor.records.value.map((e) => e.term)).toEqual(terms);
  });

  it("keeps the dialog open with the failure when a save is refused, and a fresh edit forgets it", async () => {
    const { editor, calls } = fixture({ failCreate: true });
    editor.edit(null);
    editor.form.term = "天机阁";
    expect(await editor.save()).toBe(false);
    expect(editor.open.value).toBe(true);
    expect(editor.error.value).toBe(refused);
    expect(editor.isBusy("save")).toBe(false);
    expect(calls).toEqual(["create 天机阁"]);
    editor.edit({ id: 1, term: "青云门" });
    expect(editor.error.value).toBeNull();
    expect(editor.form.term).toBe("青云门");
  });

  it("updates the record it created when a step after the store failed, instead of creating it twice", async () => {
    const { editor, stored, calls } = fixture({ failFollowUpOnce: true });
    editor.edit(null);
    editor.form.term = "天机阁";
    expect(await editor.save()).toBe(false);
    expect(editor.open.value).toBe(true);
    expect(editor.editId.value).toBe(2);
    expect(await editor.save()).toBe(true);
    expect(calls).toEqual(["create 天机阁", "follow-up 2", "update 2 天机阁", "follow-up 2", "load"]);
    expect(stored.map((e) => e.term)).toEqual(["青云门", "天机阁"]);
  });

  it("forgets a new record's id when nothing follows the store", async () => {
    const { editor } = fixture();
    editor.edit(null);
    editor.form.term = "天机阁";
    await editor.save();
    expect(editor.editId.value).toBeNull();
  });

  it("toasts a list that cannot be read and keeps the one it had", async () => {
    const { editor, state } = fixture({ failLoad: true });
    toasted.length = 0;
    await editor.reload();
    expect(toasted).toEqual([refused]);
    expect(editor.loaded.value).toBe(false);
    state.failLoad = false;
    await editor.reload();
    expect(editor.loaded.value).toBe(true);
    state.failLoad = true;
    await editor.reload();
    expect(toasted).toEqual([refused, refused]);
    expect(editor.records.value).toEqual([{ id: 1, term: "青云门" }]);
  });

  it.each([
    { name: "a declined confirmation deletes nothing", answer: false, failRemove: false, calls: [], toasts: [] as unknown[] },
    { name: "a confirmed delete reads the list again", answer: true, failRemove: false, calls: ["remove 1", "load"], toasts: [] },
    { name: "a refused delete is toasted and the list is kept", answer: true, failRemove: true, calls: ["remove 1"], toasts: [refused] },
  ])("deletes after a confirmation: $name", async ({ answer, failRemove, calls: expected, toasts }) => {
    const { editor, calls } = fixture({ failRemove });
    answers.push(answer);
    asked.length = 0;
    toasted.length = 0;
    await editor.remove({ id: 1, term: "青云门" });
    expect(asked).toEqual([{ message: "删除词条「青云门」？", options: { title: "删除词条" } }]);
    expect(calls).toEqual(expected);
    expect(toasted).toEqual(toasts);
  });

  it("runs the dialog's own steps apart from 保存 and shows why one cannot start", async () => {
    const { editor } = fixture();
    editor.edit(null);
    let finish!: () => void;
    const ai = editor.run("ai", () => new Promise<void>((resolve) => (finish = resolve)));
    expect(editor.isBusy("ai")).toBe(true);
    expect(editor.isBusy("save")).toBe(false);
    finish();
    expect(await ai).toBe(true);
    editor.refuse("请先填写词条名");
    expect(editor.error.value).toBe("请先填写词条名");
    expect(await editor.run("ai", () => Promise.reject(refused))).toBe(false);
    expect(editor.error.value).toBe(refused);
  });

  it("opens and closes through a state its parent owns", async () => {
    const { ref } = await import("vue");
    const open = ref(false);
    const saved: string[] = [];
    const editor = useRecordEditor<Entry, { term: string }>({
      open,
      formOf: (e) => ({ term: e?.term ?? "" }),
      create: async () => 1,
      update: async () => undefined,
      afterSave: () => void saved.push("saved"),
    });
    editor.edit(null);
    expect(open.value).toBe(true);
    await editor.save();
    expect(open.value).toBe(false);
    expect(saved).toEqual(["saved"]);
  });
});
