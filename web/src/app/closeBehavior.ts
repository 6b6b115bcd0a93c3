// What closing the window means, by the preference closeBehavior: "ask"
// shows a choice, "minimize" minimises, "exit" ends the program.
import { invokePlugin } from "@/api/bridge";
import type { CloseBehavior } from "@/stores/prefs";

export function actOnClose(behavior: CloseBehavior): Promise<unknown> | null {
  if (behavior === "minimize") return invokePlugin("plugin:window|minimize");
  if (behavior === "exit") return invokePlugin("plugin:process|exit", { code: 0 });
  return null;
}
