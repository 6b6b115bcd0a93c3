// 对比: where two texts differ, by character. Prose is first compared by
// line, then each changed run of lines by character, so a long chapter with
// thousands of small edits is marked as finely as a short one without a
// character diff over the whole text.
import { diffChars, diffLines } from "diff";
import type { DiffLine } from "./chapterText";

// Within one changed run of lines, a comparison that would take longer than
// this marks the run as a whole.
const runTimeout = 200;

export function characterChanges(before: string, after: string): DiffLine[] {
  const out: DiffLine[] = [];
  const push = (kind: DiffLine["kind"], text: string) => {
    if (!text) return;
    const last = out[out.length - 1];
    if (last?.kind === kind) last.text += text;
    else out.push({ kind, text });
  };
  const byCharacter = (removed: string, added: string) => {
    const parts = diffChars(removed, added, { timeout: runTimeout });
    if (parts) for (const p of parts) push(p.added ? "added" : p.removed ? "removed" : "same", p.value);
    else {
      push("removed", removed);
      push("added", added);
    }
  };
  const lines = diffLines(before, after);
  for (let i = 0; i < lines.length; i++) {
    const part = lines[i]!;
    const next = lines[i + 1];
    if (part.removed && next?.added) {
      // A run of lines each edited in place (as many lines before as after)
      // is compared line by line.
      const removed = splitLines(part.value);
      const added = splitLines(next.value);
      if (removed.length === added.length) removed.forEach((line, n) => byCharacter(line, added[n]!));
      else byCharacter(part.value, next.value);
      i++;
    } else push(part.added ? "added" : part.removed ? "removed" : "same", part.value);
  }
  return out;
}

// Lines with their line ends.
function splitLines(text: string): string[] {
  return text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

// One side of the comparison: its text in pieces, each changed piece with the
// number of the change it belongs to (a removal next to an addition is one
// change).
export interface SidePiece {
  text: string;
  change: number | null;
}

export interface Comparison {
  before: SidePiece[];
  after: SidePiece[];
  changes: number;
}

export function sides(diff: DiffLine[]): Comparison {
  const before: SidePiece[] = [];
  const after: SidePiece[] = [];
  let changes = 0;
  let inChange = false;
  for (const part of diff) {
    if (part.kind === "same") {
      inChange = false;
      before.push({ text: part.text, change: null });
      after.push({ text: part.text, change: null });
      continue;
    }
    if (!inChange) changes++;
    inChange = true;
    (part.kind === "removed" ? before : after).push({ text: part.text, change: changes - 1 });
  }
  return { before, after, changes };
}
