// The chapter digest for page tests: the same SHA-256 of the UTF-8 bytes as
// the page's, answered in a microtask, so that a step's flushPromises (or a
// fake timer's advance) waits for a whole save, not for the platform's
// hashing on a thread of its own. editor.test.ts checks the page's own digest
// against it. Tests take it with
//   vi.mock("@/pages/work/chapters/textDigest", () => import("@/test/quickDigest"));
import { createHash } from "node:crypto";

export async function textDigest(text: string): Promise<string> {
  return createHash("sha256").update(text, "utf8").digest("hex");
}
