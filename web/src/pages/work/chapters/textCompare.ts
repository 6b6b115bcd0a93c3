// 对比 of two texts (textChanges.ts), always worked out in a worker
// (compareWorker.ts) so that the page answers while it runs; a worker that
// has not answered within its bound is stopped and the pair is shown unmarked.
import { answerOf, type CompareAnswer, type CompareRequest } from "./compareAnswer";

export type { CompareAnswer, CompareRequest } from "./compareAnswer";

// The worker gives up on its own well before this; past it, it is stopped.
const answerWithin = 15_000;

export interface RunningComparison {
  answer: Promise<CompareAnswer>;
  stop(): void;
}

// Starts comparing; `stop` ends the worker (a newer comparison, a closed
// dialog) and the answer never comes.
export function compareTexts(request: CompareRequest): RunningComparison {
  // Only where there are no workers (the page's unit tests).
  if (typeof Worker === "undefined") return { answer: Promise.resolve(answerOf(request)), stop: () => {} };
  const worker = new Worker(new URL("./compareWorker.ts", import.meta.url), { type: "module" });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stop = () => {
    clearTimeout(timer);
    worker.terminate();
  };
  const answer = new Promise<CompareAnswer>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<CompareAnswer>) => {
      stop();
      resolve(event.data);
    };
    worker.onerror = (event) => {
      stop();
      reject(new Error(event.message || "对比没能完成"));
    };
    timer = setTimeout(() => {
      stop();
      resolve(answerOf(request, { kind: "unmarkable", why: "different" }));
    }, answerWithin);
    worker.postMessage(request);
  });
  return { answer, stop };
}
