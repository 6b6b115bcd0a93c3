// What the provider tabs compute: the preset catalogue grouped for the picker,
// the provider form's values from a preset or a stored provider, the input
// record of create_provider / update_provider built from them, and the reading
// of a model probe's outcome. No command is called here.
import type { RecordTypes } from "@/api/generated/catalogue";
import { errorText } from "@/api/errors";

export type ProviderKind = "chat" | "image" | "video" | "tts";
export type ChatProtocol = "openai_compatible" | "anthropic";
export type ApiProvider = RecordTypes["ApiProvider"];
export type FetchModelsOutcome = RecordTypes["FetchModelsOutcome"];

export const kindLabels: Record<ProviderKind, string> = { chat: "聊天", image: "生图", video: "视频", tts: "配音" };

// The catalogue entry as list_provider_presets sends it.
export type ModelOption = RecordTypes["ModelOption"];
export type ExtraField = RecordTypes["ExtraField"];
export type ProviderPreset = RecordTypes["ProviderPreset"];

export interface PresetGroup {
  label: string;
  presets: ProviderPreset[];
}

// The presets of one kind under their group labels, groups and presets both
// in catalogue order (the catalogue's order is part of its meaning).
export function groupPresets(presets: readonly ProviderPreset[], kind: ProviderKind): PresetGroup[] {
  const groups: PresetGroup[] = [];
  for (const preset of presets) {
    if (preset.kind !== kind) continue;
    let group = groups.find((g) => g.label === preset.groupLabel);
    if (!group) {
      group = { label: preset.groupLabel, presets: [] };
      groups.push(group);
    }
    group.presets.push(preset);
  }
  return groups;
}

// The preset an endpoint belongs to, as the core recognises vendors: the first
// of the kind with a matchHosts pattern inside the lower-cased endpoint.
export function presetForEndpoint(
  presets: readonly ProviderPreset[],
  kind: ProviderKind,
  endpoint: string,
): ProviderPreset | null {
  const address = endpoint.trim().toLowerCase();
  if (!address) return null;
  return presets.find((p) => p.kind === kind && p.matchHosts.some((host) => address.includes(host.toLowerCase()))) ?? null;
}

// One member of the provider's extra configuration. `json` marks a value that
// is not a text (kept as its JSON so that saving gives it back unchanged).
export interface ExtraEntry {
  key: string;
  value: string;
  json: boolean;
}

export interface ProviderFormValues {
  name: string;
  endpoint: string;
  model: string;
  // Chat providers only: the wire protocol, kept in extra as "protocol".
  protocol: ChatProtocol;
  extra: ExtraEntry[];
  apiKey: string;
}

export function emptyForm(): ProviderFormValues {
  return { name: "", endpoint: "", model: "", protocol: "openai_compatible", extra: [], apiKey: "" };
}

export function formFromPreset(preset: ProviderPreset): ProviderFormValues {
  const extra: ExtraEntry[] = preset.defaultExtra.map(([key, value]) => ({ key, value, json: false }));
  for (const field of preset.extraFields) {
    if (!extra.some((entry) => entry.key === field.key)) extra.push({ key: field.key, value: "", json: false });
  }
  return {
    name: preset.label,
    endpoint: preset.baseUrl ?? "",
    model: preset.model,
    protocol: preset.protocol === "anthropic" ? "anthropic" : "openai_compatible",
    extra,
    apiKey: "",
  };
}

// The stored extra text read as the core reads it: anything but a JSON object
// counts as an empty object.
function extraObject(text: string): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// The protocol a chat provider is sent with: extra's "protocol" when it is
// "anthropic", "openai" or "openai_compatible", else whether the endpoint
// names anthropic (the core's own decision).
export function chatProtocolOf(extraText: string, endpoint: string): ChatProtocol {
  const stated = extraObject(extraText).protocol;
  if (stated === "anthropic") return "anthropic";
  if (stated === "openai" || stated === "openai_compatible") return "openai_compatible";
  return endpoint.toLowerCase().includes("anthropic") ? "anthropic" : "openai_compatible";
}

export function formFromProvider(provider: ApiProvider): ProviderFormValues {
  const members = extraObject(provider.extra);
  const chat = provider.kind === "chat";
  const extra: ExtraEntry[] = [];
  for (const [key, value] of Object.entries(members)) {
    if (chat && key === "protocol") continue;
    extra.push(typeof value === "string" ? { key, value, json: false } : { key, value: JSON.stringify(value), json: true });
  }
  return {
    name: provider.name,
    endpoint: provider.endpoint,
    model: provider.model,
    protocol: chatProtocolOf(provider.extra, provider.endpoint),
    extra,
    apiKey: "",
  };
}

// The extra text to store: for chat the protocol first, then every entry with
// a key, in the form's order. Entries whose value is blank are left out, so an
// optional field left empty stores nothing.
export function extraText(kind: ProviderKind, values: ProviderFormValues): string {
  const out: Record<string, unknown> = {};
  if (kind === "chat") out.protocol = values.protocol;
  for (const entry of values.extra) {
    const key = entry.key.trim();
    if (!key || entry.value.trim() === "") continue;
    if (entry.json) {
      try {
        out[key] = JSON.parse(entry.value);
        continue;
      } catch {
        // Edited into something that is no JSON value: kept as the text typed.
      }
    }
    out[key] = entry.value;
  }
  return JSON.stringify(out);
}

// The `ApiProviderInput` of create_provider (with the typed key) and of
// update_provider (which never takes a key: keys go through set_provider_key).
export interface ProviderInput {
  name: string;
  endpoint: string;
  model: string;
  kind: ProviderKind;
  extra: string;
  api_key?: string;
}

export function providerInput(kind: ProviderKind, values: ProviderFormValues, withKey: boolean): ProviderInput {
  const input: ProviderInput = {
    name: values.name,
    endpoint: values.endpoint,
    model: values.model,
    kind,
    extra: extraText(kind, values),
  };
  if (withKey && values.apiKey.trim() !== "") input.api_key = values.apiKey;
  return input;
}

// The protocol argument of fetch_provider_models: only chat providers speak
// the Anthropic API; every other kind lists models OpenAI-style.
export function probeProtocol(kind: ProviderKind, values: ProviderFormValues): ChatProtocol {
  return kind === "chat" ? values.protocol : "openai_compatible";
}

// Model suggestions: the fetched list first (the vendor's own), then the
// preset's, each id once.
export function modelChoices(fetched: readonly string[], preset: ProviderPreset | null): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const id of [...fetched, ...(preset?.models.map((m) => m.value) ?? [])]) {
    if (id && !seen.has(id)) {
      seen.add(id);
      out.push(id);
    }
  }
  return out;
}

// A probe's outcome as the form shows it: the models and the time taken, or
// the diagnosis with what can mend it (a suggested address, the models the
// endpoint does offer). The core's message already carries the proxy hint.
export interface ProbeView {
  ok: boolean;
  models: string[];
  latencyMs: number;
  message: string;
  suggestedUrl: string | null;
  available: string[];
}

export function probeView(outcome: FetchModelsOutcome): ProbeView {
  const error = (outcome.error ?? null) as Record<string, unknown> | null;
  const suggested = error?.code === "not_found" && typeof error.suggested_url === "string" ? error.suggested_url : null;
  const available = error?.code === "model_not_found" && Array.isArray(error.available) ? error.available.map(String) : [];
  return {
    ok: Boolean(outcome.ok),
    models: (outcome.models ?? []).map(String),
    latencyMs: Number(outcome.latencyMs ?? 0),
    message: typeof outcome.message === "string" ? outcome.message : "",
    suggestedUrl: suggested,
    available,
  };
}

// Whether a provider cannot work without a model: every chat, picture and
// video request names one, and so does every speech request except those to
// a Volcano speech endpoint (an address with "openspeech", where the cluster
// and the voice choose the model). Several presets (the local servers and the
// custom endpoints) give no model, so the person must type one.
export function needsModel(kind: ProviderKind, endpoint: string): boolean {
  return !(kind === "tts" && endpoint.toLowerCase().includes("openspeech"));
}

// The message beside 模型 when a provider that needs a model has none; a save
// is refused with it before anything is sent.
export const modelMissingText = "请先填写模型名";

export function modelMissing(kind: ProviderKind, values: ProviderFormValues): boolean {
  return values.model.trim() === "" && needsModel(kind, values.endpoint);
}

// Whether the form holds other values than the stored provider for what a
// connection test reads (address, model, protocol and extra configuration);
// the name plays no part in a test.
export function differsForTest(kind: ProviderKind, typed: ProviderFormValues, stored: ProviderFormValues): boolean {
  const tested = (values: ProviderFormValues) => [values.endpoint, values.model, extraText(kind, values)];
  return JSON.stringify(tested(typed)) !== JSON.stringify(tested(stored));
}

// Which field of the form a failed save or test names.
export function formFieldOf(message: string): keyof ProviderFormValues | null {
  if (message.includes("名称")) return "name";
  if (message.includes("端点")) return "endpoint";
  if (message.includes("API Key")) return "apiKey";
  if (message.includes("模型")) return "model";
  return null;
}

// preview_provider_share and import_provider_config refuse an encrypted share
// without its passphrase with this text; the page then asks for it.
export function needsPassphrase(error: unknown): boolean {
  return errorText(error).includes("该分享串已加密");
}

// The audio of preview_tts_voice's "data:<mime>;base64,<data>" answer. The
// window's policy lets no data: address play as media, so the page decodes it
// and plays the samples itself.
export function dataUrlBytes(url: string): { mime: string; bytes: Uint8Array } | null {
  const match = /^data:([^;,]*);base64,(.*)$/s.exec(url);
  if (!match) return null;
  try {
    const binary = atob(match[2]);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return { mime: match[1], bytes };
  } catch {
    return null;
  }
}
