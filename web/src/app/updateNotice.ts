// The text of the update notice for an updater snapshot ("" hides it).
import type { UpdaterSnapshot } from "@/api/events";

export type NoticeState = Pick<UpdaterSnapshot, "phase" | "version" | "downloaded" | "total" | "error">;

function percent(state: NoticeState): string {
  if (!state.total) return "";
  return ` ${Math.floor((Math.min(state.downloaded, state.total) * 100) / state.total)}%`;
}

export function noticeText(state: NoticeState | null): string {
  if (!state) return "";
  switch (state.phase) {
    case "available": return `发现新版本 ${state.version || ""}`;
    case "downloading": return `正在下载更新${percent(state)}`;
    case "paused": return `更新下载已暂停${percent(state)}`;
    case "verifying": return "正在校验更新包…";
    case "ready": return `新版本 ${state.version || ""} 已下载完成`;
    case "installing": return "正在安装更新…";
    case "error": return `更新失败：${state.error || ""}`;
    default: return "";
  }
}
