// The comparison of two texts and the rows they are shown in, off the page's
// thread. Marks and rows go back as typed arrays that move, not copies; the
// texts stay with the page.
import { answerOf, type CompareRequest } from "./compareAnswer";

const scope = self as unknown as { postMessage(data: unknown, transfer: Transferable[]): void };

self.onmessage = (event: MessageEvent<CompareRequest>) => {
  const answer = answerOf(event.data);
  const moved: Transferable[] = [answer.beforeRows.buffer, answer.afterRows.buffer];
  if (answer.pair.kind === "marked") moved.push(answer.pair.before.buffer, answer.pair.after.buffer);
  scope.postMessage(answer, moved);
};
