// What a comparison is asked and answers (textCompare.ts asks, in a worker
// or, where there are none, in place).
import { wordCount } from "./chapterText";
import { markPair, rowStarts, type MarkedPair } from "./textChanges";

export interface CompareRequest {
  before: string;
  after: string;
  // The UTF-16 units a row of the view holds.
  perRow: number;
}

export interface CompareAnswer {
  pair: MarkedPair;
  beforeRows: Int32Array;
  afterRows: Int32Array;
  // The word counts of both texts, counted there too.
  beforeWords: number;
  afterWords: number;
}

// The answer for the request, worked out where it is called.
export function answerOf(request: CompareRequest, pair: MarkedPair = markPair(request.before, request.after)): CompareAnswer {
  return {
    pair,
    beforeRows: rowStarts(request.before, request.perRow),
    afterRows: rowStarts(request.after, request.perRow),
    beforeWords: wordCount(request.before),
    afterWords: wordCount(request.after),
  };
}

