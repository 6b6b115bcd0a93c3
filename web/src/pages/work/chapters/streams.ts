// Streamed AI text as the page shows it. The stream events carry no request
// id, so a page listens only while its own call runs, and allows one call per
// event at a time: two calls on one event would interleave their text.
import { reactive } from "vue";
import type { EventName, StreamEvent } from "@/api/events";
import { listen } from "@/api/events";

export interface StreamState {
  text: string;
  done: boolean;
  error: string;
}

// Deltas grow the text; "done" carries the whole text (kept as shown when it
// is empty); "error" ends the stream with its display text. Nothing counts
// after the stream has ended.
export function applyStreamEvent(state: StreamState, event: StreamEvent): void {
  if (state.done || state.error) return;
  if (event.kind === "delta") state.text += event.text;
  else if (event.kind === "done") {
    if (event.text) state.text = event.text;
    state.done = true;
  } else if (event.kind === "error") state.error = event.text || "生成失败";
}

export function emptyStream(): StreamState {
  return { text: "", done: false, error: "" };
}

type StreamEventName = Extract<EventName, "ai://stream" | "ai://chapter-stream" | "ai://outline-stream">;

const running = new Set<StreamEventName>();

export function streamBusy(event: StreamEventName): boolean {
  return running.has(event);
}

// Runs one call whose text arrives on `event`, growing `state` as it streams.
// Refuses (with null) while another call on the same event is running. The
// listener goes as soon as the call answers or fails.
export async function runStreamed<T>(
  event: StreamEventName,
  state: StreamState,
  call: () => Promise<T>,
): Promise<{ answer: T } | null> {
  if (running.has(event)) return null;
  running.add(event);
  Object.assign(state, emptyStream());
  const stop = listen(event, (payload) => applyStreamEvent(state, payload));
  try {
    return { answer: await call() };
  } finally {
    stop();
    running.delete(event);
  }
}

export function useStream(): StreamState {
  return reactive(emptyStream());
}
