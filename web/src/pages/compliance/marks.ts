// Marking compliance hits inside the text they were found in. The core counts
// a hit's place in UTF-16 code units (a character above U+FFFF counts two),
// which is exactly how a JS string is indexed, so offsets apply to the text as
// it is without any conversion. The result is a list of plain pieces: the page
// renders each as a text node or a <mark> span, never as HTML.

export interface MarkSpan {
  start: number; // UTF-16 code units from the start of the text
  end: number; // exclusive
  key: number; // the caller's index of the hit (finding number)
}

export interface MarkedPiece {
  text: string;
  start: number;
  end: number;
  // Keys of every hit that covers this piece, in the order given; empty for
  // unmarked text. Overlapping hits split the text at every boundary, so a
  // piece is covered by the same hits over its whole length.
  keys: number[];
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

// An offset that fell inside a surrogate pair moves back to the pair's start,
// so a piece never holds half a character.
function snap(text: string, offset: number): number {
  const clamped = Math.max(0, Math.min(text.length, Math.trunc(offset)));
  if (clamped > 0 && clamped < text.length && isLowSurrogate(text.charCodeAt(clamped))) return clamped - 1;
  return clamped;
}

export function markPieces(text: string, spans: readonly MarkSpan[]): MarkedPiece[] {
  const usable = spans
    .filter((span) => Number.isFinite(span.start) && Number.isFinite(span.end))
    .map((span) => ({ key: span.key, start: snap(text, span.start), end: snap(text, span.end) }))
    .filter((span) => span.end > span.start);
  const cuts = new Set<number>([0, text.length]);
  for (const span of usable) {
    cuts.add(span.start);
    cuts.add(span.end);
  }
  const points = [...cuts].sort((a, b) => a - b);
  const pieces: MarkedPiece[] = [];
  for (let i = 0; i + 1 < points.length; i++) {
    const start = points[i]!;
    const end = points[i + 1]!;
    const keys = usable.filter((span) => span.start <= start && span.end >= end).map((span) => span.key);
    const last = pieces[pieces.length - 1];
    // Neighbouring unmarked pieces stay one text node.
    if (last && keys.length === 0 && last.keys.length === 0) {
      last.text += text.slice(start, end);
      last.end = end;
    } else {
      pieces.push({ text: text.slice(start, end), start, end, keys });
    }
  }
  if (pieces.length === 0) pieces.push({ text: "", start: 0, end: 0, keys: [] });
  return pieces;
}
