// The comparison of two long texts, off the page's thread.
import { characterChanges, sides } from "./textChanges";

const scope = self as unknown as { postMessage(data: unknown): void };

self.onmessage = (event: MessageEvent<{ before: string; after: string }>) => {
  scope.postMessage(sides(characterChanges(event.data.before, event.data.after)));
};
