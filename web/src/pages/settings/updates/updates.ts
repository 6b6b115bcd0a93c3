// What 设置 → 更新 shows for an updater snapshot: the phase in words, sizes
// and speed, and which actions the phase allows (the updater ignores the
// others: a check runs only from idle, available or error; a download starts
// from available, paused or error; only a ready package installs).
import type { RecordTypes } from "@/api/generated/catalogue";

export interface SnapshotView {
  phase: string;
  version: string | null;
  downloaded: number;
  total: number;
}

// The updater's state in one line. `idleCheck`: what the last check found
// when it left the updater idle (see stores/updater), null before one has.
export function phaseText(s: SnapshotView, idleCheck: "latest" | "unconfigured" | null = null): string {
  const version = s.version ?? "";
  switch (s.phase) {
    case "idle":
      if (idleCheck === "unconfigured") return "这个版本没有配置更新地址，不能在应用内检查更新。";
      return idleCheck === "latest" ? "已检查：当前已是最新版本。" : "还没有检查更新";
    case "checking": return "正在检查更新…";
    case "available": return `发现新版本 ${version}`;
    case "downloading": return `正在下载新版本 ${version}`;
    case "paused": return "更新下载已暂停";
    case "verifying": return "正在校验更新包…";
    case "ready": return `新版本 ${version} 已下载完成，重启即可更新`;
    case "installing": return "正在安装更新…";
    case "error": return "更新失败";
    default: return s.phase;
  }
}

const units = ["B", "KB", "MB", "GB"];

export function bytesText(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${units[unit]}`;
}

export function speedText(bytesPerSecond: number): string {
  return bytesPerSecond > 0 ? `${bytesText(bytesPerSecond)}/s` : "";
}

// The share downloaded, or null when the size is not known.
export function downloadPercent(s: SnapshotView): number | null {
  if (s.total <= 0) return null;
  return Math.floor((Math.min(s.downloaded, s.total) * 100) / s.total);
}

export interface UpdateActions {
  check: boolean;
  // The label of the start button, or "" when a start does nothing now.
  start: string;
  pause: boolean;
  install: boolean;
  cancel: boolean;
  // A start from a chosen source (which also restarts a running download).
  startWith: boolean;
}

export function actionsFor(phase: string): UpdateActions {
  const start = phase === "available" ? "下载更新" : phase === "paused" ? "继续下载" : phase === "error" ? "重新下载" : "";
  return {
    check: ["idle", "available", "error"].includes(phase),
    start,
    pause: phase === "downloading",
    install: phase === "ready",
    cancel: ["downloading", "paused", "error"].includes(phase),
    startWith: ["idle", "available", "downloading", "paused", "error"].includes(phase),
  };
}

export type SourceProbe = RecordTypes["SourceProbe"];

export function probeText(probe: SourceProbe | undefined): string {
  if (!probe) return "";
  if (probe.available === true) return "可用";
  const reason = probe.reason ? `：${probe.reason}` : "";
  return probe.available === false ? `不可用${reason}` : `无法判断${reason}`;
}
