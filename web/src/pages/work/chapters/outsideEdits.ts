// How the editor stays honest about a chapter that is also written from
// elsewhere (an AI client over its tools, a restore): what is stored, read or
// answered by a save that wrote nothing, is compared with the text the editor
// last loaded or saved. Text it has not seen is never written over without
// being kept as a version first, and the person decides.

export type StoredCheck =
  // The stored text is what the editor knows: saving goes on as usual.
  | { action: "go" }
  // Changed elsewhere to exactly the editor's text: nothing to choose.
  | { action: "adopt" }
  // Changed elsewhere and nothing typed here: the editor takes the stored
  // text and says so.
  | { action: "follow" }
  // Changed elsewhere while the person has typed here: the stored text is
  // kept as a version at once (a save may soon go over it), autosave stops and
  // the person chooses.
  | { action: "ask" };

export function checkStored(stored: string, known: string, editor: string): StoredCheck {
  if (stored === known) return { action: "go" };
  if (stored === editor) return { action: "adopt" };
  if (editor === known) return { action: "follow" };
  return { action: "ask" };
}

// Before the editor's text goes over the stored one at the person's word
// (保留我的): whether the stored text still has to be kept as a version. Not
// when it is the editor's own last text, the text being saved, or the text
// already kept.
export function mustKeepStored(stored: string, known: string, kept: string | null, mine: string): boolean {
  return stored !== known && stored !== mine && stored !== kept;
}

export const outsideHeadline = "本章已在别处被修改（可能是 AI 客户端）";

// The words under the headline: what the editor shows, what is kept, and
// what each choice does.
export function outsideDetail(typedHere: boolean, kept: boolean): string {
  const here = typedHere ? "你在这里的修改还没有保存，自动保存已暂停。" : "编辑器里还是修改前的正文，自动保存已暂停。";
  const keptText = kept ? "别处改过的正文已存为一个版本。" : "";
  return `${here}${keptText}「用他们的」换成存着的正文；「保留我的」保存编辑器里的正文，存着的正文留作版本。`;
}

// One job at a time, in the order asked: the editor's saves, its checks of
// the stored text and the person's choices never overlap.
export interface SerialQueue {
  run<T>(job: () => Promise<T>): Promise<T>;
  // Resolves once no job is queued or running.
  idle(): Promise<void>;
}

export function serialQueue(): SerialQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    run<T>(job: () => Promise<T>): Promise<T> {
      const result = tail.then(job);
      tail = result.catch(() => undefined);
      return result;
    },
    async idle() {
      let seen: Promise<unknown>;
      do {
        seen = tail;
        await seen;
      } while (seen !== tail);
    },
  };
}
