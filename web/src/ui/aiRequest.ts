// A cancellable AI call of a page: each call carries a request id of the
// page's own choosing (1–128 characters), and 「取消」 sends that same id to
// cancel_ai_request. A cancel that reaches the core before the call has
// registered is kept there and still stops it.
import { ref } from "vue";
import { invoke } from "@/api/bridge";

function randomHex(bytes: number): string {
  const values = new Uint8Array(bytes);
  crypto.getRandomValues(values);
  return Array.from(values, (value) => value.toString(16).padStart(2, "0")).join("");
}

export function newRequestId(purpose: string): string {
  return `${purpose}-${Date.now().toString(36)}-${randomHex(12)}`.slice(0, 128);
}

export function useAiRequest(purpose: string) {
  const requestId = ref<string | null>(null);
  const cancelling = ref(false);

  // Runs `call` with a fresh id; only one call of this kind at a time.
  async function run<T>(call: (id: string) => Promise<T>): Promise<T> {
    const id = newRequestId(purpose);
    requestId.value = id;
    cancelling.value = false;
    try {
      return await call(id);
    } finally {
      if (requestId.value === id) requestId.value = null;
    }
  }

  async function cancel(): Promise<void> {
    const id = requestId.value;
    if (!id) return;
    cancelling.value = true;
    await invoke("cancel_ai_request", { requestId: id });
  }

  return { requestId, cancelling, run, cancel };
}
