// What 设置 → ffmpeg says about the ffmpeg in use.
import type { RecordTypes } from "@/api/generated/catalogue";

export type FfmpegStatus = RecordTypes["FfmpegStatus"];

export function ffmpegStatusText(status: FfmpegStatus): string {
  if (!status.installed) return "未安装 ffmpeg";
  if (status.source === "bundled") return "已就绪：使用下载到数据目录的 ffmpeg";
  if (status.source === "system") return "已就绪：使用系统里安装的 ffmpeg";
  return "已就绪";
}

// The download takes its archive only over https, or over http from this
// machine itself (localhost, 127.x, ::1): downloaded code runs here. A blank
// address means the built-in one. The answer is what to tell the person, or
// "" when the download will accept the address.
export function mirrorUrlProblem(typed: string): string {
  const url = typed.trim();
  if (url === "") return "";
  const lowered = url.toLowerCase();
  if (lowered.startsWith("https://")) return "";
  if (lowered.startsWith("http://") && isLoopbackHost(hostOf(url.slice(7)))) return "";
  return "下载只接受 https:// 地址（本机的 http://localhost、http://127.0.0.1 除外），这个地址下载时会被拒绝";
}

function hostOf(rest: string): string {
  let authority = rest.split(/[/?#]/, 1)[0]!;
  const at = authority.lastIndexOf("@");
  if (at >= 0) authority = authority.slice(at + 1);
  if (authority.startsWith("[")) return authority.slice(1, authority.indexOf("]"));
  return authority.split(":", 1)[0]!;
}

function isLoopbackHost(host: string): boolean {
  const lowered = host.toLowerCase();
  // 127.x.y.z in four decimal parts: a name that only begins with "127." can point anywhere.
  return lowered === "localhost" || lowered === "::1" || /^127(\.\d{1,3}){3}$/.test(lowered);
}

// The archive's expected SHA-256 (64 hexadecimal digits); blank: the download
// reads it from the file "<address>.sha256" beside the archive.
export function sha256Problem(typed: string): string {
  const digest = typed.trim();
  if (digest === "" || /^[0-9a-fA-F]{64}$/.test(digest)) return "";
  return "SHA-256 应为 64 位十六进制数字（0-9、a-f）";
}
