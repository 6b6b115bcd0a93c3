// 对比: where two texts differ. Prose is first compared by line, then each
// changed run of lines by character, both with Myers' method in linear space,
// whose cost grows with the size of the change rather than the square of the
// text: a long chapter with thousands of small edits is marked as finely as a
// short one. A comparison has bounds in size and in time; past them it says
// it cannot mark rather than hold on.
import type { DiffLine } from "./chapterText";

export interface CompareLimits {
  // Both texts together, in UTF-16 units.
  maxChars: number;
  // Line edits the line comparison may find.
  maxLineEdits: number;
  // Character edits a changed run may have before it is marked as a whole.
  maxRunEdits: number;
  // The whole comparison, in milliseconds.
  budgetMs: number;
}

export const compareLimits: CompareLimits = {
  maxChars: 4_000_000,
  maxLineEdits: 60_000,
  maxRunEdits: 4_000,
  budgetMs: 5_000,
};

// The marks of one side: triples [start, end, change] in UTF-16 offsets of
// its text, in order and not overlapping.
export type Marks = Int32Array;

export type MarkedPair =
  | { kind: "marked"; changes: number; before: Marks; after: Marks }
  | { kind: "unmarkable"; why: "long" | "different" };

class OverBudget extends Error {}

// A replaced region: a[aFrom, aTo) became b[bFrom, bTo).
type Hunk = [number, number, number, number];

interface Sequence {
  length: number;
  [index: number]: number;
}

// The regions where `a` and `b` differ, in order, adjacent ones merged.
// Throws OverBudget past `maxEdits` edits in one step or past `deadline`.
function hunksOf(a: Sequence, b: Sequence, maxEdits: number, deadline: number): Hunk[] {
  const out: Hunk[] = [];
  const push = (aFrom: number, aTo: number, bFrom: number, bTo: number) => {
    if (aFrom === aTo && bFrom === bTo) return;
    const last = out[out.length - 1];
    if (last && last[1] === aFrom && last[3] === bFrom) {
      last[1] = aTo;
      last[3] = bTo;
    } else out.push([aFrom, aTo, bFrom, bTo]);
  };
  // Sub-problems are kept on a stack, the earlier half on top, so that hunks
  // come out in order without recursion.
  const stack: Hunk[] = [[0, a.length, 0, b.length]];
  while (stack.length > 0) {
    let [aLo, aHi, bLo, bHi] = stack.pop()!;
    while (aLo < aHi && bLo < bHi && a[aLo] === b[bLo]) {
      aLo++;
      bLo++;
    }
    while (aLo < aHi && bLo < bHi && a[aHi - 1] === b[bHi - 1]) {
      aHi--;
      bHi--;
    }
    if (aLo === aHi || bLo === bHi) {
      push(aLo, aHi, bLo, bHi);
      continue;
    }
    const split = middle(a, aLo, aHi, b, bLo, bHi, maxEdits, deadline);
    if (!split) {
      push(aLo, aHi, bLo, bHi);
      continue;
    }
    stack.push([split[0], aHi, split[1], bHi], [aLo, split[0], bLo, split[1]]);
  }
  return out;
}

// A point on a shortest edit path of a[aLo, aHi) to b[bLo, bHi), met from
// both ends (Myers' middle snake); null when they share nothing.
function middle(
  a: Sequence,
  aLo: number,
  aHi: number,
  b: Sequence,
  bLo: number,
  bHi: number,
  maxEdits: number,
  deadline: number,
): [number, number] | null {
  const n = aHi - aLo;
  const m = bHi - bLo;
  const maxD = Math.ceil((n + m) / 2);
  const offset = maxD + 1;
  const size = 2 * maxD + 3;
  const forward = new Int32Array(size).fill(-1);
  const backward = new Int32Array(size).fill(-1);
  forward[offset + 1] = 0;
  backward[offset + 1] = 0;
  const delta = n - m;
  const odd = (delta & 1) !== 0;
  // Diagonals that ran off the grid are not walked again.
  let fStart = 0;
  let fEnd = 0;
  let bStart = 0;
  let bEnd = 0;
  for (let d = 0; d < maxD; d++) {
    if (2 * d > maxEdits || ((d & 15) === 0 && performance.now() > deadline)) throw new OverBudget();
    for (let k = -d + fStart; k <= d - fEnd; k += 2) {
      const at = offset + k;
      let x = k === -d || (k !== d && forward[at - 1]! < forward[at + 1]!) ? forward[at + 1]! : forward[at - 1]! + 1;
      let y = x - k;
      while (x < n && y < m && a[aLo + x] === b[bLo + y]) {
        x++;
        y++;
      }
      forward[at] = x;
      if (x > n) fEnd += 2;
      else if (y > m) fStart += 2;
      else if (odd) {
        const other = offset + delta - k;
        if (other >= 0 && other < size && backward[other]! !== -1 && x >= n - backward[other]!) return [aLo + x, bLo + y];
      }
    }
    for (let k = -d + bStart; k <= d - bEnd; k += 2) {
      const at = offset + k;
      let x = k === -d || (k !== d && backward[at - 1]! < backward[at + 1]!) ? backward[at + 1]! : backward[at - 1]! + 1;
      let y = x - k;
      while (x < n && y < m && a[aHi - 1 - x] === b[bHi - 1 - y]) {
        x++;
        y++;
      }
      backward[at] = x;
      if (x > n) bEnd += 2;
      else if (y > m) bStart += 2;
      else if (!odd) {
        const other = offset + delta - k;
        if (other >= 0 && other < size && forward[other]! !== -1) {
          const fx = forward[other]!;
          if (fx >= n - x) return [aLo + fx, bLo + fx - (other - offset)];
        }
      }
    }
  }
  return null;
}

// The text's lines with their line ends.
function lineSpans(text: string): number[] {
  const starts = [0];
  for (let at = text.indexOf("\n"); at >= 0 && at + 1 < text.length; at = text.indexOf("\n", at + 1)) starts.push(at + 1);
  if (text.length === 0) starts.pop();
  return starts;
}

function lineIds(text: string, starts: number[], ids: Map<string, number>): Int32Array {
  const out = new Int32Array(starts.length);
  for (let i = 0; i < starts.length; i++) {
    const line = text.slice(starts[i], starts[i + 1] ?? text.length);
    let id = ids.get(line);
    if (id === undefined) {
      id = ids.size;
      ids.set(line, id);
    }
    out[i] = id;
  }
  return out;
}

// UTF-16 units of text[from, to), compared as numbers.
function units(text: string, from: number, to: number): Uint16Array {
  const out = new Uint16Array(to - from);
  for (let i = from; i < to; i++) out[i - from] = text.charCodeAt(i);
  return out;
}

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code: number) => code >= 0xdc00 && code <= 0xdfff;

// Grows a hunk so that it never cuts a character of two UTF-16 units; the
// units around it are the same on both sides.
function wholeCharacters(before: string, after: string, hunk: Hunk): Hunk {
  let [aFrom, aTo, bFrom, bTo] = hunk;
  if (aFrom > 0 && bFrom > 0 && isLow(before.charCodeAt(aFrom)) && isHigh(before.charCodeAt(aFrom - 1))) {
    aFrom--;
    bFrom--;
  } else if (bFrom > 0 && aFrom > 0 && isLow(after.charCodeAt(bFrom)) && isHigh(after.charCodeAt(bFrom - 1))) {
    aFrom--;
    bFrom--;
  }
  if (aTo < before.length && bTo < after.length && (isLow(before.charCodeAt(aTo)) || isLow(after.charCodeAt(bTo)))) {
    aTo++;
    bTo++;
  }
  return [aFrom, aTo, bFrom, bTo];
}

// The region without what both sides start or end with, relative to its start.
function trimmed(before: string, aFrom: number, aTo: number, after: string, bFrom: number, bTo: number): Hunk {
  let head = 0;
  while (aFrom + head < aTo && bFrom + head < bTo && before.charCodeAt(aFrom + head) === after.charCodeAt(bFrom + head)) head++;
  let tail = 0;
  while (aTo - tail > aFrom + head && bTo - tail > bFrom + head && before.charCodeAt(aTo - 1 - tail) === after.charCodeAt(bTo - 1 - tail)) tail++;
  return [head, aTo - aFrom - tail, head, bTo - bFrom - tail];
}

// Where `before` and `after` differ by character, as regions of their texts
// in order: by line first, then by character inside each changed run of
// lines (line by line where the run has as many lines on both sides). Null
// past the limits of lines or time.
export function changedRegions(before: string, after: string, limits: CompareLimits = compareLimits): Hunk[] | null {
  try {
    return regionsWithin(before, after, limits);
  } catch (error) {
    if (error instanceof OverBudget) return null;
    throw error;
  }
}

function regionsWithin(before: string, after: string, limits: CompareLimits): Hunk[] {
  const deadline = performance.now() + limits.budgetMs;
  const ids = new Map<string, number>();
  const aStarts = lineSpans(before);
  const bStarts = lineSpans(after);
  const aLineAt = (i: number) => (i < aStarts.length ? aStarts[i]! : before.length);
  const bLineAt = (i: number) => (i < bStarts.length ? bStarts[i]! : after.length);
  const lines = hunksOf(lineIds(before, aStarts, ids), lineIds(after, bStarts, ids), limits.maxLineEdits, deadline);
  const out: Hunk[] = [];
  const push = (hunk: Hunk) => {
    const last = out[out.length - 1];
    if (last && last[1] >= hunk[0] && last[3] >= hunk[2]) {
      last[1] = Math.max(last[1], hunk[1]);
      last[3] = Math.max(last[3], hunk[3]);
    } else out.push(hunk);
  };
  const byCharacter = (aFrom: number, aTo: number, bFrom: number, bTo: number) => {
    let inner: Hunk[];
    try {
      inner = hunksOf(units(before, aFrom, aTo), units(after, bFrom, bTo), limits.maxRunEdits, deadline);
    } catch (error) {
      if (performance.now() > deadline) throw error;
      inner = [trimmed(before, aFrom, aTo, after, bFrom, bTo)];
    }
    for (const [x0, x1, y0, y1] of inner) if (x0 < x1 || y0 < y1) push(wholeCharacters(before, after, [aFrom + x0, aFrom + x1, bFrom + y0, bFrom + y1]));
  };
  for (const [a0, a1, b0, b1] of lines) {
    if (a1 - a0 === b1 - b0) {
      for (let i = 0; i < a1 - a0; i++) byCharacter(aLineAt(a0 + i), aLineAt(a0 + i + 1), bLineAt(b0 + i), bLineAt(b0 + i + 1));
    } else byCharacter(aLineAt(a0), aLineAt(a1), bLineAt(b0), bLineAt(b1));
  }
  return out;
}

// The marks of both sides, each region one change; or why there are none.
export function markPair(before: string, after: string, limits: CompareLimits = compareLimits): MarkedPair {
  if (before.length + after.length > limits.maxChars) return { kind: "unmarkable", why: "long" };
  const regions = changedRegions(before, after, limits);
  if (!regions) return { kind: "unmarkable", why: "different" };
  const marks = (side: 0 | 2) => {
    const out: number[] = [];
    regions.forEach((region, change) => {
      if (region[side] < region[side + 1]) out.push(region[side], region[side + 1], change);
    });
    return Int32Array.from(out);
  };
  return { kind: "marked", changes: regions.length, before: marks(0), after: marks(2) };
}

// The same as pieces of text in order, for callers that want the texts; past
// the limits, the one text removed and the other added.
export function characterChanges(before: string, after: string, limits: CompareLimits = compareLimits): DiffLine[] {
  const out: DiffLine[] = [];
  const push = (kind: DiffLine["kind"], text: string) => {
    if (text) out.push({ kind, text });
  };
  let aAt = 0;
  const regions = changedRegions(before, after, limits) ?? [[0, before.length, 0, after.length]];
  for (const [a0, a1, b0, b1] of regions) {
    push("same", before.slice(aAt, a0));
    push("removed", before.slice(a0, a1));
    push("added", after.slice(b0, b1));
    aAt = a1;
  }
  push("same", before.slice(aAt));
  return out;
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

// Where the rows of a text start when each line is cut into rows of at most
// `perRow` UTF-16 units (never inside a character of two).
export function rowStarts(text: string, perRow: number): Int32Array {
  const out: number[] = [0];
  // The end of the line `at` is in (after its line end), found once a line.
  let end = -1;
  for (let at = 0; ; ) {
    if (end <= at) {
      const lineEnd = text.indexOf("\n", at);
      end = lineEnd < 0 ? text.length : lineEnd + 1;
    }
    let next = Math.min(end, at + perRow);
    if (next < end && isLow(text.charCodeAt(next))) next++;
    // A line end alone never takes a row of its own.
    if (next === end - 1 && text.charCodeAt(next) === 10) next = end;
    if (next >= text.length) break;
    out.push(next);
    at = next;
  }
  return Int32Array.from(out);
}

// The first index of the sorted `values` whose value is greater than `value`.
export function upperBound(values: ArrayLike<number>, value: number, stride = 1): number {
  let lo = 0;
  let hi = Math.floor(values.length / stride);
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid * stride]! <= value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
