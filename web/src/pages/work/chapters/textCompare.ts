// 对比 of two texts (textChanges.ts), worked out in a worker
// (compareWorker.ts) when they are long, so the page never waits for it.
import { characterChanges, sides, type Comparison } from "./textChanges";

export type { Comparison, SidePiece } from "./textChanges";

// Texts up to this long together are compared in place (a few milliseconds).
const inPlaceUpTo = 20_000;

// The comparison of two texts, off the page's thread when they are long.
export function compareTexts(before: string, after: string): Promise<Comparison> {
  if (before.length + after.length <= inPlaceUpTo || typeof Worker === "undefined") {
    return Promise.resolve(sides(characterChanges(before, after)));
  }
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./compareWorker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<Comparison>) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || "对比没能完成"));
    };
    worker.postMessage({ before, after });
  });
}
