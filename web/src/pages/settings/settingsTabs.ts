// The settings page's tabs in the order they are shown.
export const settingsTabs = [
  { name: "chat", label: "聊天" },
  { name: "image", label: "生图" },
  { name: "video", label: "视频" },
  { name: "tts", label: "配音" },
  { name: "usage", label: "用量" },
  { name: "jianying", label: "剪映" },
  { name: "ffmpeg", label: "ffmpeg" },
  { name: "clients", label: "AI 客户端" },
  { name: "updates", label: "更新" },
  { name: "prefs", label: "偏好" },
] as const;

export type SettingsTab = (typeof settingsTabs)[number]["name"];
