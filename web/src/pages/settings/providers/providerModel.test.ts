import { describe, expect, it } from "vitest";
import {
  chatProtocolOf,
  dataUrlBytes,
  differsForTest,
  extraText,
  formFieldOf,
  formFromPreset,
  formFromProvider,
  groupPresets,
  modelChoices,
  modelMissing,
  presetForEndpoint,
  probeView,
  providerInput,
  type ApiProvider,
  type ProviderPreset,
} from "./providerModel";

function preset(fields: Partial<ProviderPreset> & Pick<ProviderPreset, "key" | "kind" | "groupLabel">): ProviderPreset {
  return {
    vendorId: fields.key,
    groupKey: "",
    labelKey: "",
    label: fields.key,
    hintKey: null,
    hint: null,
    baseUrl: null,
    model: "",
    models: [],
    protocol: "openai_compatible",
    matchHosts: [],
    extraFields: [],
    defaultExtra: [],
    applyUrl: null,
    isLocal: false,
    verifiedAt: null,
    thinkingOff: null,
    ...fields,
  };
}

const catalogue: ProviderPreset[] = [
  preset({ key: "anthropic_official", kind: "chat", groupLabel: "Anthropic / 协议档", protocol: "anthropic", baseUrl: "https://api.example-anthropic.test/v1", model: "claude-x" }),
  preset({ key: "deepseek", kind: "chat", groupLabel: "国内", matchHosts: ["api.deepseek.test"] }),
  preset({ key: "openai_official", kind: "chat", groupLabel: "国际" }),
  preset({ key: "relay", kind: "chat", groupLabel: "国内" }),
  preset({ key: "ollama", kind: "chat", groupLabel: "本地 / 自建", matchHosts: ["localhost:11434", "127.0.0.1:11434"] }),
  preset({ key: "relay_video", kind: "video", groupLabel: "国内", defaultExtra: [["video_api", "newapi"]], model: "seedance" }),
  preset({
    key: "volc_tts",
    kind: "tts",
    groupLabel: "国内",
    label: "字节豆包 配音（火山语音）",
    baseUrl: "https://openspeech.example.test/api/v1/tts",
    model: "volcano_tts",
    matchHosts: ["openspeech.example.test"],
    extraFields: [
      { key: "appid", labelKey: "", label: "App ID", placeholder: "火山语音控制台应用 appid", required: true },
      { key: "cluster", labelKey: "", label: "Cluster（集群）", placeholder: "默认 volcano_tts", required: false },
    ],
  }),
];

function stored(fields: Partial<ApiProvider>): ApiProvider {
  return {
    id: 1,
    name: "p",
    endpoint: "",
    model: "",
    kind: "chat",
    enabled: false,
    is_default: false,
    has_key: false,
    extra: "{}",
    created_at: "",
    updated_at: "",
    ...fields,
  };
}

describe("the preset picker", () => {
  it("shows one kind's presets under their group labels, groups and presets in catalogue order", () => {
    const groups = groupPresets(catalogue, "chat");
    expect(groups.map((g) => [g.label, g.presets.map((p) => p.key)])).toEqual([
      ["Anthropic / 协议档", ["anthropic_official"]],
      ["国内", ["deepseek", "relay"]],
      ["国际", ["openai_official"]],
      ["本地 / 自建", ["ollama"]],
    ]);
    expect(groupPresets(catalogue, "image")).toEqual([]);
  });

  it.each([
    ["chat", "http://127.0.0.1:11434/v1", "ollama"],
    ["chat", "HTTPS://API.DEEPSEEK.TEST/v1", "deepseek"],
    ["tts", "https://openspeech.example.test/api/v1/tts", "volc_tts"],
    ["chat", "https://openspeech.example.test/api/v1/tts", null],
    ["chat", "  ", null],
  ] as const)("recognises the %s endpoint %s as preset %s", (kind, endpoint, key) => {
    expect(presetForEndpoint(catalogue, kind, endpoint)?.key ?? null).toBe(key);
  });
});

describe("the create input built from a preset", () => {
  it("carries the preset's address, model and protocol, and the typed key only when there is one", () => {
    const values = formFromPreset(catalogue[0]);
    expect(providerInput("chat", values, true)).toEqual({
      name: "anthropic_official",
      endpoint: "https://api.example-anthropic.test/v1",
      model: "claude-x",
      kind: "chat",
      extra: '{"protocol":"anthropic"}',
    });
    values.apiKey = "  sk-typed ";
    expect(providerInput("chat", values, true).api_key).toBe("  sk-typed ");
    // The update never takes a key: keys change through set_provider_key.
    expect(providerInput("chat", values, false)).not.toHaveProperty("api_key");
  });

  it("stores the preset's default extra and the filled fields, leaving out an optional field left empty", () => {
    const tts = formFromPreset(catalogue[6]);
    expect(tts.extra.map((e) => e.key)).toEqual(["appid", "cluster"]);
    tts.extra[0].value = "app-42";
    expect(extraText("tts", tts)).toBe('{"appid":"app-42"}');
    expect(extraText("video", formFromPreset(catalogue[5]))).toBe('{"video_api":"newapi"}');
  });
});

describe("editing a stored provider", () => {
  it("gives back its extra configuration unchanged, numbers and objects included", () => {
    const extra = '{"protocol":"anthropic","video_api":"newapi","retries":3,"headers":{"x":"1"}}';
    const values = formFromProvider(stored({ extra }));
    expect(values.protocol).toBe("anthropic");
    expect(values.extra.map((e) => e.key)).toEqual(["video_api", "retries", "headers"]);
    expect(JSON.parse(extraText("chat", values))).toEqual(JSON.parse(extra));
    // For other kinds "protocol" is an ordinary member.
    expect(formFromProvider(stored({ kind: "video", extra: '{"protocol":"x"}' })).extra).toEqual([{ key: "protocol", value: "x", json: false }]);
  });

  it("reads an extra text that is no JSON object as an empty one, as the core does", () => {
    for (const extra of ["", "not json", "[1,2]", "null"]) {
      expect(formFromProvider(stored({ kind: "tts", extra })).extra).toEqual([]);
    }
  });

  it.each([
    ['{"protocol":"anthropic"}', "https://relay.test/v1", "anthropic"],
    ['{"protocol":"openai"}', "https://api.anthropic.test", "openai_compatible"],
    ['{"protocol":"openai_compatible"}', "", "openai_compatible"],
    ["{}", "https://my-anthropic-proxy.test", "anthropic"],
    ["broken", "https://x.test", "openai_compatible"],
  ] as const)("extra %s at %s speaks %s", (extra, endpoint, protocol) => {
    expect(chatProtocolOf(extra, endpoint)).toBe(protocol);
  });
});

describe("the model listing", () => {
  it("shows the fetched models first, then the preset's, each once", () => {
    const withModels = preset({ key: "k", kind: "chat", groupLabel: "国内", models: [{ value: "b", label: "b", contextWindow: null, maxOutput: null }, { value: "c", label: "c", contextWindow: null, maxOutput: null }] });
    expect(modelChoices(["a", "b"], withModels)).toEqual(["a", "b", "c"]);
    expect(modelChoices([], null)).toEqual([]);
  });

  it("reads a success, a wrong path with its suggested address, and a missing model with the offered ones", () => {
    expect(probeView({ ok: true, models: ["m1", "m2"], latencyMs: 42, error: null, message: null })).toEqual({
      ok: true,
      models: ["m1", "m2"],
      latencyMs: 42,
      message: "",
      suggestedUrl: null,
      available: [],
    });
    const notFound = probeView({
      ok: false,
      models: [],
      latencyMs: 0,
      error: { code: "not_found", requested_url: "http://h/models", suggested_url: "http://h/v1" },
      message: "端点不存在：http://h/models",
    });
    expect([notFound.ok, notFound.message, notFound.suggestedUrl]).toEqual([false, "端点不存在：http://h/models", "http://h/v1"]);
    const missing = probeView({ ok: false, models: [], latencyMs: 0, error: { code: "model_not_found", available: ["x", "y"] }, message: "端点不认识该模型，它提供了 2 个可选模型" });
    expect(missing.available).toEqual(["x", "y"]);
    expect(probeView({ ok: false, models: [], latencyMs: 0, error: { code: "not_found", requested_url: "u", suggested_url: null }, message: "m" }).suggestedUrl).toBeNull();
  });
});

describe("a provider without a model", () => {
  // The presets that give no model (local servers, custom endpoints) leave it
  // to the person; every kind sends one, except speech at a Volcano endpoint.
  const volcano = "https://openspeech.example.test/api/v1/tts";
  it.each([
    ["其它 OpenAI 兼容", "chat", "", "", true],
    ["LM Studio", "chat", "http://localhost:1234/v1", "", true],
    ["vLLM", "chat", "http://localhost:8000/v1", "", true],
    ["a model of blanks", "chat", "https://relay.test/v1", "  ", true],
    ["a chat model typed", "chat", "https://relay.test/v1", "m-1", false],
    ["a chat vendor whose address says openspeech", "chat", volcano, "", true],
    ["自定义生图端点", "image", "https://img.test/v1", "", true],
    ["自定义视频端点", "video", "https://video.test/api/v3", "", true],
    ["自定义配音端点", "tts", "https://speech.test/v1", "", true],
    ["硅基流动 配音 with its model removed", "tts", "https://api.siliconflow.test/v1", "", true],
    ["火山语音 with its model removed", "tts", volcano, "", false],
    ["a custom speech endpoint of Volcano", "tts", "HTTPS://OPENSPEECH.EXAMPLE.TEST/api/v1/tts", "", false],
  ] as const)("%s (%s at %j, model %j) is refused: %s", (_name, kind, endpoint, model, refused) => {
    const values = { ...formFromPreset(preset({ key: "p", kind, groupLabel: "本地 / 自建" })), endpoint, model };
    expect(modelMissing(kind, values)).toBe(refused);
  });

  it("refuses a preset without a model as picked, and takes one that gives its model", () => {
    const custom = preset({ key: "openai_compatible_custom", kind: "chat", groupLabel: "本地 / 自建" });
    expect(modelMissing("chat", formFromPreset(custom))).toBe(true);
    expect(modelMissing("chat", formFromPreset(catalogue[0]))).toBe(false);
    expect(modelMissing("tts", formFromPreset(catalogue[6]))).toBe(false);
  });
});

describe("what a test of the stored provider reads", () => {
  const saved = formFromProvider(stored({ endpoint: "https://relay.test/v1", model: "m", extra: '{"protocol":"openai_compatible","region":"cn"}' }));
  it.each([
    ["nothing changed", {}, false],
    ["only the name", { name: "另一个名字" }, false],
    ["only the key field", { apiKey: "sk-typed" }, false],
    ["the address", { endpoint: "https://relay.test/v2" }, true],
    ["the model", { model: "m-2" }, true],
    ["the protocol", { protocol: "anthropic" as const }, true],
    ["an extra value", { extra: [{ key: "region", value: "us", json: false }] }, true],
  ])("differs from the typed form when %s changed: %s", (_name, change, differs) => {
    expect(differsForTest("chat", { ...saved, ...change }, saved)).toBe(differs);
  });
});

describe("messages beside their fields", () => {
  it.each([
    ["参数无效: 供应商名称不能为空", "name"],
    ["参数无效: 请先填写 API 端点", "endpoint"],
    ["参数无效: 请先填写 API Key 再测试", "apiKey"],
    ["参数无效: 请先填写模型名", "model"],
    ["invalid args `input` for command `create_provider`: missing field", null],
  ])("%s goes beside %s", (message, field) => {
    expect(formFieldOf(message)).toBe(field);
  });
});

describe("the voice sample", () => {
  it("decodes the data address of the sample and refuses anything else", () => {
    const sample = dataUrlBytes("data:audio/wav;base64,UklGRg==");
    expect(sample?.mime).toBe("audio/wav");
    expect(Array.from(sample?.bytes ?? [])).toEqual([0x52, 0x49, 0x46, 0x46]);
    expect(dataUrlBytes("asset://localhost/a.wav")).toBeNull();
    expect(dataUrlBytes("data:audio/mpeg;base64,@@@")).toBeNull();
  });
});
