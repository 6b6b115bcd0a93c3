// One place that turns a failed call into what the page shows. A command fails
// with a CommandError {code, message[, kind]} or, for argument errors, a plain
// text; anything else is shown as text. Background jobs report their failures
// as the same message texts, without the code.

export interface CommandError {
  code: string;
  message: string;
  kind?: string;
}

export function isCommandError(error: unknown): error is CommandError {
  return typeof error === "object" && error !== null && typeof (error as CommandError).message === "string";
}

// What the page shows for a failure: a sentence a person understands, and the
// text as it came (a vendor's or the network library's own words, often
// English) under it for those who want it; `detail` is "" when the sentence
// is the whole message.
export interface FailureView {
  text: string;
  detail: string;
}

// Guidance the core sends as an invalid-argument error carries this prefix;
// the page shows the guidance itself (the code stays for the page's logic).
const INVALID_PREFIX = "参数无效: ";

// Setting keys that messages name, and the field of the page that keeps each.
const settingFields: { key: string; field: string; place: string }[] = [
  { key: "ffmpeg_download_url", field: "「下载地址（镜像）」", place: "设置 → ffmpeg" },
  { key: "ffmpeg_download_sha256", field: "「压缩包 SHA-256」", place: "设置 → ffmpeg" },
];

// "请在 设置 修改 ffmpeg_download_url" → "请在 设置 → ffmpeg 修改「下载地址（镜像）」".
function nameSettingFields(message: string): string {
  let text = message;
  for (const { key, field, place } of settingFields) {
    if (!text.includes(key)) continue;
    text = text.replace(new RegExp(`设置 (修改|配置) ${key} ?`, "g"), `${place} $1${field}`).replaceAll(key, field);
  }
  return text;
}

type FailureClass =
  | "unresolved"
  | "refused"
  | "tls"
  | "timeout"
  | "dropped"
  | "network"
  | "key"
  | "payment"
  | "missing"
  | "rate"
  | "server"
  | "rejected"
  | "decode";

// What the network library says (libcurl's English), in the order that the
// more telling cause wins.
const transportPhrases: [FailureClass, RegExp][] = [
  ["unresolved", /resolve host|resolve proxy|could not resolve|name or service not known|name resolution/i],
  ["timeout", /timed? ?out|timeout was reached/i],
  ["tls", /\bssl\b|\btls\b|certificate/i],
  ["refused", /couldn't connect|could not connect|failed to connect|connection refused|no route to host|network is unreachable/i],
  ["dropped", /failure when receiving|server returned nothing|connection reset|recv failure|send failure|failed sending/i],
];

const providerCodes: Record<string, FailureClass> = {
  PROVIDER_NETWORK: "network",
  PROVIDER_TIMEOUT: "timeout",
  PROVIDER_RATE_LIMITED: "rate",
  PROVIDER_SERVER_ERROR: "server",
  PROVIDER_CLIENT_ERROR: "rejected",
  PROVIDER_DECODE_ERROR: "decode",
};

// The labels the core puts in front of a vendor failure's text.
const providerLabels: [string, FailureClass][] = [
  ["网络错误", "network"],
  ["请求超时", "timeout"],
  ["供应商限流", "rate"],
  ["供应商服务端错误", "server"],
  ["请求被拒绝", "rejected"],
  ["响应解析失败", "decode"],
];

function httpStatus(message: string): number | null {
  const found = /HTTP (\d{3})/.exec(message);
  return found ? Number(found[1]) : null;
}

function classify(code: string | null, message: string): FailureClass | null {
  let base = code ? providerCodes[code] ?? null : null;
  if (base === null && code === null) base = providerLabels.find(([label]) => message.startsWith(label))?.[1] ?? null;
  const status = httpStatus(message);
  if (base === "rejected" || base === "rate" || base === "server") {
    if (status === 401 || status === 403) return "key";
    if (status === 402) return "payment";
    if (status === 404) return "missing";
    return base;
  }
  // A transport failure says in English what went wrong, whatever the code.
  const transport = transportPhrases.find(([, pattern]) => pattern.test(message))?.[0];
  if (transport && (base === null || base === "network" || base === "timeout")) return transport;
  return base;
}

function sentenceFor(kind: FailureClass, status: number | null): string {
  const http = status === null ? "" : `（HTTP ${status}）`;
  switch (kind) {
    case "unresolved":
      return "找不到供应商的服务器：域名解析失败。请检查网络是否连通，以及 API 地址有没有写错。";
    case "refused":
      return "连不上供应商的服务器：连接被拒绝或网络不通。请检查 API 地址、网络和代理。";
    case "tls":
      return "和供应商建立安全连接失败（证书或 TLS 出错）。请检查 API 地址、系统时间和代理设置。";
    case "timeout":
      return "供应商长时间没有回应（请求超时）。请稍后重试，或检查网络和代理。";
    case "dropped":
      return "和供应商的连接中途断开了。请稍后重试。";
    case "network":
      return "网络出错，没能和供应商完成通信。请检查网络和 API 地址后重试。";
    case "key":
      return `供应商拒绝了 API Key${http}：Key 可能填错、已过期，或没有使用这个模型的权限。请在设置里检查这个供应商的 API Key。`;
    case "payment":
      return `供应商要求付费${http}：账户余额或额度可能不足，请到服务商控制台查看。`;
    case "missing":
      return `供应商那里没有这个接口或模型${http}：请检查 API 地址和模型 ID。`;
    case "rate":
      return `供应商限流${http}：请求太频繁或额度已用完。请稍后再试，或到服务商控制台查看额度。`;
    case "server":
      return `供应商的服务器出错${http}：通常是服务商那边的问题，请稍后重试。`;
    case "rejected":
      return `供应商拒绝了这次请求${http}：请检查模型 ID 和填写的参数。`;
    case "decode":
      return "看不懂供应商的回答（格式不对）：API 地址可能不对，或服务商和所选协议不兼容。";
  }
}

// The context-window hint of a refused long request is already a whole
// Chinese sentence; it leads, with the vendor's text after it.
const CONTEXT_HINT = "上下文超出模型窗口";

// A film's failure leads with the core's own sentence (which shot, what is
// wrong, what to do) and keeps the tool's text on the lines below it.
const TOOL_LINES = /\n(?=ffmpeg |数据库错误)/;

function describeMessage(code: string | null, raw: string): FailureView {
  if ((code === "INVALID_INPUT" || code === null) && raw.startsWith(INVALID_PREFIX)) {
    return { text: nameSettingFields(raw.slice(INVALID_PREFIX.length)), detail: "" };
  }
  const message = nameSettingFields(raw);
  const kind = classify(code, message);
  const tool = kind === null ? TOOL_LINES.exec(message) : null;
  if (tool) return { text: message.slice(0, tool.index), detail: message.slice(tool.index + 1) };
  if (kind === null) return { text: message, detail: "" };
  const hint = message.indexOf(CONTEXT_HINT);
  if (hint >= 0) {
    const [sentence, ...rest] = message.slice(hint).split("\n");
    return { text: sentence!, detail: rest.join("\n").replace(/^原始错误：/, "") };
  }
  return { text: sentenceFor(kind, httpStatus(message)), detail: message };
}

export function describeFailure(error: unknown): FailureView {
  if (isCommandError(error)) return describeMessage(typeof error.code === "string" ? error.code : null, error.message);
  if (error instanceof Error) return describeMessage(null, error.message);
  return describeMessage(null, String(error));
}

// The failure as one line of text, for places that show no second line.
export function errorText(error: unknown): string {
  const { text, detail } = describeFailure(error);
  return detail ? `${text}（原文：${detail}）` : text;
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
// settings tab of its kind, VOICE_NOT_CONFIGURED to 配音, a message that names
// an ffmpeg download setting to 设置 → ffmpeg.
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
  if (settingFields.some(({ key }) => error.message.includes(key))) return { path: "/settings/ffmpeg", label: "前往 设置 → ffmpeg" };
  return null;
}
