// One place that turns a failed call into what the page shows. A command fails
// with a CommandError {code, message[, kind]} or, for argument errors, a plain
// text; anything else is shown as text.

export interface CommandError {
  code: string;
  message: string;
  kind?: string;
}

export function isCommandError(error: unknown): error is CommandError {
  return typeof error === "object" && error !== null && typeof (error as CommandError).message === "string";
}

export function errorText(error: unknown): string {
  if (isCommandError(error)) return error.message;
  if (error instanceof Error) return error.message;
  return String(error);
}

// The provider kinds and the 设置 tab that configures each, named as the
// messages name them ("请在 设置 → 视频 添加并启用").
export const providerKindTabs: Record<string, { tab: string; label: string }> = {
  chat: { tab: "chat", label: "聊天" },
  image: { tab: "image", label: "生图" },
  video: { tab: "video", label: "视频" },
  tts: { tab: "tts", label: "配音" },
};

// Where a failure sends the person to fix it: PROVIDER_NOT_CONFIGURED to the
// settings tab of its kind, VOICE_NOT_CONFIGURED to 配音.
export interface SettingsLink {
  path: string;
  label: string;
}

export function settingsLinkFor(error: unknown): SettingsLink | null {
  if (!isCommandError(error)) return null;
  if (error.code === "PROVIDER_NOT_CONFIGURED") {
    const target = providerKindTabs[error.kind ?? ""];
    return target ? { path: `/settings/${target.tab}`, label: `前往 设置 → ${target.label}` } : { path: "/settings/chat", label: "前往 设置" };
  }
  if (error.code === "VOICE_NOT_CONFIGURED") return { path: "/settings/tts", label: "前往 设置 → 配音" };
  return null;
}
