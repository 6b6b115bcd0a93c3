// The editor's promise never to lose text: what is typed is either saved or
// kept on screen, and leaving with unsaved text asks first.
import { onBeforeUnmount, onMounted } from "vue";
import { onBeforeRouteLeave, onBeforeRouteUpdate } from "vue-router";
import { ElMessageBox } from "element-plus";
import "element-plus/es/components/message-box/style/css";
import { addCloseGuard } from "@/app/closeGuards";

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
  ask?: () => Promise<LeaveChoice>;
}

// Whether leaving may go on: clean text leaves at once; otherwise the
// person's choice, and a save that fails keeps the person here.
export async function mayLeave(guard: LeaveGuard): Promise<boolean> {
  if (!guard.dirty()) return true;
  const choice = await (guard.ask ?? askLeave)();
  if (choice === "stay") return false;
  if (choice === "discard") return true;
  return guard.save();
}

// Route changes ask; a reload or close of the page asks through the browser's
// own prompt; the window's close button (held back by the shell) asks too,
// before the close choice is acted on, so that a minimise or an exit never
// takes typed text with it.
export function useUnsavedGuard(guard: LeaveGuard): void {
  onBeforeRouteLeave(() => mayLeave(guard));
  onBeforeRouteUpdate((to, from) => (to.path === from.path ? true : mayLeave(guard)));
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    if (!guard.dirty()) return;
    event.preventDefault();
    event.returnValue = unsavedMessage;
  };
  let stopClose: (() => void) | null = null;
  onMounted(() => {
    window.addEventListener("beforeunload", onBeforeUnload);
    stopClose = addCloseGuard(() => mayLeave(guard));
  });
  onBeforeUnmount(() => {
    window.removeEventListener("beforeunload", onBeforeUnload);
    stopClose?.();
  });
}
