// The editor's promise never to lose text: what is typed is either saved or
// kept on screen, and leaving with unsaved text asks first (only then: text
// that is saved is not asked about).
import { onBeforeUnmount, onMounted } from "vue";
import { onBeforeRouteLeave, onBeforeRouteUpdate } from "vue-router";
import { ElMessageBox } from "element-plus";
import "element-plus/es/components/message-box/style/css";
import { addCloseGuard } from "@/stores/closeGuards";

export type LeaveChoice = "save" | "discard" | "stay";

export const unsavedMessage = "本章有未保存的修改。离开前要保存吗？";

// Asks the person what to do with unsaved text: 保存 / 不保存 / 取消
// (closing the box stays).
export async function askLeave(): Promise<LeaveChoice> {
  try {
    await ElMessageBox.confirm(unsavedMessage, "未保存的修改", {
      confirmButtonText: "保存",
      cancelButtonText: "不保存",
      distinguishCancelAndClose: true,
      type: "warning",
      customClass: "qn-unsaved",
      autofocus: false,
    });
    return "save";
  } catch (action) {
    return action === "cancel" ? "discard" : "stay";
  }
}

export interface LeaveGuard {
  dirty: () => boolean;
  // Saves the text; true when it is stored.
  save: () => Promise<boolean>;
  // Resolves once a save under way has ended, so that text it stored is not
  // asked about.
  settle?: () => Promise<void>;
  // Stops the autosave while the question is open; answers what lets it go on.
  hold?: () => () => void;
  // Drops the unsaved text: the editor goes back to what is stored.
  discard?: () => void;
  ask?: () => Promise<LeaveChoice>;
}

// Whether leaving may go on: text that is saved (also by a save that was under
// way) leaves at once; otherwise the person's choice, with no autosave while
// the question waits. 不保存 drops the typing, and a save that fails keeps the
// person here.
export async function mayLeave(guard: LeaveGuard): Promise<boolean> {
  await guard.settle?.();
  if (!guard.dirty()) return true;
  const release = guard.hold?.() ?? (() => {});
  try {
    const choice = await (guard.ask ?? askLeave)();
    if (choice === "stay") return false;
    if (choice === "discard") {
      guard.discard?.();
      return true;
    }
    return await guard.save();
  } finally {
    release();
  }
}

// One question at a time: a second way out taken while the person is being
// asked (the close button clicked twice, a tab while the window closes) waits
// for the same answer.
export function leaveOnce(guard: LeaveGuard): () => Promise<boolean> {
  let asking: Promise<boolean> | null = null;
  return () => {
    asking ??= mayLeave(guard).finally(() => {
      asking = null;
    });
    return asking;
  };
}

// Route changes ask; a reload or close of the page asks through the browser's
// own prompt; the window's close button (held back by the shell) asks too,
// before the close choice is acted on, so that a minimise or an exit never
// takes typed text with it. Answers the way out the page's own controls use.
export function useUnsavedGuard(guard: LeaveGuard): () => Promise<boolean> {
  const leave = leaveOnce(guard);
  onBeforeRouteLeave(() => leave());
  onBeforeRouteUpdate((to, from) => (to.path === from.path ? true : leave()));
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    if (!guard.dirty()) return;
    event.preventDefault();
    event.returnValue = unsavedMessage;
  };
  let stopClose: (() => void) | null = null;
  onMounted(() => {
    window.addEventListener("beforeunload", onBeforeUnload);
    stopClose = addCloseGuard(leave);
  });
  onBeforeUnmount(() => {
    window.removeEventListener("beforeunload", onBeforeUnload);
    stopClose?.();
  });
  return leave;
}
