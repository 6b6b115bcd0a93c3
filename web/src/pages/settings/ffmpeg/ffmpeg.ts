// What 设置 → ffmpeg says about the ffmpeg in use.

export interface FfmpegStatus {
  installed: boolean;
  path: string;
  source: string;
}

export function ffmpegStatusText(status: FfmpegStatus): string {
  if (!status.installed) return "未安装 ffmpeg";
  if (status.source === "bundled") return "已就绪：使用下载到数据目录的 ffmpeg";
  if (status.source === "system") return "已就绪：使用系统里安装的 ffmpeg";
  return "已就绪";
}
