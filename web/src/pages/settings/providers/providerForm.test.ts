import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import ImportDialog from "./ImportDialog.vue";
import ProviderForm from "./ProviderForm.vue";
import ProviderKeyField from "./ProviderKeyField.vue";
import type { ApiProvider, ProviderPreset } from "./providerModel";

const customPreset: ProviderPreset = {
  key: "openai_compatible_custom",
  vendorId: "custom",
  kind: "chat",
  groupKey: "providerGroup.local",
  groupLabel: "本地 / 自建",
  labelKey: "",
  label: "其它 OpenAI 兼容（自定义接口地址）",
  hintKey: null,
  hint: "上面都不匹配时用这档，自己填接口地址与模型名",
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
};

function provider(fields: Partial<ApiProvider>): ApiProvider {
  return { id: 7, name: "n", endpoint: "", model: "", kind: "chat", enabled: false, is_default: false, has_key: false, extra: "{}", created_at: "", updated_at: "", ...fields };
}

// Element Plus and the stub of the router's links the error texts carry.
const withElementPlus = { plugins: [ElementPlus], stubs: { "router-link": true } };

function inputs(root: Element, name: string): HTMLInputElement {
  const found = root.querySelector<HTMLInputElement>(`input[name="${name}"]`);
  if (!found) throw new Error(`no input ${name}`);
  return found;
}

async function type(root: Element, name: string, value: string): Promise<void> {
  const field = inputs(root, name);
  field.value = value;
  field.dispatchEvent(new Event("input"));
  await flushPromises();
}

async function click(root: Element, action: string): Promise<void> {
  const button = root.querySelector<HTMLButtonElement>(`[data-action="${action}"]`);
  if (!button) throw new Error(`no button ${action}`);
  button.click();
  await flushPromises();
}

// Everything the page shows or holds in its fields.
function pageText(root: Element): string {
  return root.innerHTML + Array.from(root.querySelectorAll("input, textarea")).map((f) => (f as HTMLInputElement).value).join(" ");
}

// Dialogs and their overlays are placed on the body; each test starts clean.
afterEach(() => {
  document.body.innerHTML = "";
});

describe("the API key field", () => {
  it("holds no stored key until the person asks for it, and drops a saved key from the field", async () => {
    const bridge = installFakeBridge();
    bridge.answer("reveal_provider_key", () => "sk-stored-secret");
    bridge.answer("set_provider_key", () => null);
    const wrapper = mount(ProviderKeyField, {
      props: { providerId: 7, hasKey: true, modelValue: "", "onUpdate:modelValue": (v: string) => wrapper.setProps({ modelValue: v }) },
      global: withElementPlus,
      attachTo: document.body,
    });
    const root = wrapper.element as Element;
    expect(pageText(root)).not.toContain("sk-stored-secret");
    expect(bridge.calls.map((c) => c.cmd)).toEqual([]);

    await click(root, "key-reveal");
    expect(root.querySelector('[data-testid="revealed-key"]')?.textContent).toContain("sk-stored-secret");
    await click(root, "key-hide");
    expect(pageText(root)).not.toContain("sk-stored-secret");

    await type(root, "api-key", "sk-new");
    await click(root, "key-save");
    expect(bridge.calls.at(-1)).toEqual({ cmd: "set_provider_key", args: { id: 7, key: "sk-new" } });
    expect(inputs(root, "api-key").value).toBe("");
    expect(wrapper.emitted("keyChanged")).toEqual([[true]]);
    wrapper.unmount();
  });
});

describe("the provider form", () => {
  function mountForm(props: { providerId: number | null; fromCatalogue: boolean }) {
    return mount(ProviderForm, {
      props: { kind: "chat", presets: [customPreset], ...props },
      global: withElementPlus,
      attachTo: document.body,
    });
  }

  it("keeps what was typed when the save fails, and shows the message beside the name", async () => {
    const bridge = installFakeBridge();
    bridge.answer("create_provider", () => Promise.reject({ code: "INVALID_INPUT", message: "参数无效: 供应商名称不能为空" }));
    const wrapper = mountForm({ providerId: null, fromCatalogue: true });
    await flushPromises();
    document.querySelector<HTMLButtonElement>('[data-preset-key="openai_compatible_custom"]')!.click();
    await flushPromises();
    await type(document.body, "name", "  ");
    await type(document.body, "endpoint", "http://127.0.0.1:9/v1");
    await type(document.body, "model", "m-1");
    await type(document.body, "api-key", "sk-typed");
    await click(document.body, "save-enable");
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["create_provider"]);
    // Element Plus shows a form item's message after a short debounce.
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(document.querySelector(".el-form-item__error")?.textContent).toBe("供应商名称不能为空");
    expect([inputs(document.body, "name").value, inputs(document.body, "endpoint").value, inputs(document.body, "model").value, inputs(document.body, "api-key").value]).toEqual([
      "  ",
      "http://127.0.0.1:9/v1",
      "m-1",
      "sk-typed",
    ]);
    wrapper.unmount();
  });

  it("does not create the provider twice when enabling it failed and the person tries again", async () => {
    const bridge = installFakeBridge();
    bridge.answer("create_provider", () => 11);
    bridge.answer("update_provider", () => null);
    let activations = 0;
    bridge.answer("set_active_provider", () => (activations++ === 0 ? Promise.reject({ code: "DATABASE", message: "数据库错误: busy" }) : null));
    const wrapper = mountForm({ providerId: null, fromCatalogue: false });
    await flushPromises();
    await type(document.body, "name", "本地模型");
    await type(document.body, "endpoint", "http://127.0.0.1:9/v1");
    await type(document.body, "model", "qwen3:8b");
    await type(document.body, "api-key", "sk-once");
    await click(document.body, "save-enable");
    expect(document.querySelector('[data-testid="form-error"]')?.textContent).toBe("数据库错误: busy");
    // The key went with the create and is not in the field any more.
    expect(inputs(document.body, "api-key").value).toBe("");
    await click(document.body, "save-enable");
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["create_provider", "set_active_provider", "update_provider", "set_active_provider"]);
    expect(bridge.calls[0].args).toEqual({
      input: { name: "本地模型", endpoint: "http://127.0.0.1:9/v1", model: "qwen3:8b", kind: "chat", extra: '{"protocol":"openai_compatible"}', api_key: "sk-once" },
    });
    expect(bridge.calls[2].args).toEqual({
      id: 11,
      input: { name: "本地模型", endpoint: "http://127.0.0.1:9/v1", model: "qwen3:8b", kind: "chat", extra: '{"protocol":"openai_compatible"}' },
    });
    expect(wrapper.emitted("saved")).toHaveLength(1);
    wrapper.unmount();
  });

  it("asks for a model before saving a chat provider whose preset gives none, and saves once one is typed", async () => {
    const bridge = installFakeBridge();
    bridge.answer("create_provider", () => 12);
    bridge.answer("set_active_provider", () => null);
    const wrapper = mountForm({ providerId: null, fromCatalogue: true });
    await flushPromises();
    document.querySelector<HTMLButtonElement>('[data-preset-key="openai_compatible_custom"]')!.click();
    await flushPromises();
    await type(document.body, "name", "自建中转");
    await type(document.body, "endpoint", "http://127.0.0.1:9/v1");
    await type(document.body, "api-key", "sk-typed");
    await click(document.body, "save-enable");
    await click(document.body, "save-only");
    expect(bridge.calls).toEqual([]);
    await new Promise((resolve) => setTimeout(resolve, 150));
    const message = document.querySelector(".el-form-item.is-error");
    expect(message?.querySelector(".el-form-item__label")?.textContent).toBe("模型");
    expect(message?.querySelector(".el-form-item__error")?.textContent).toBe("请先填写模型名");
    expect(inputs(document.body, "api-key").value).toBe("sk-typed");
    expect(wrapper.emitted("saved")).toBeUndefined();

    await type(document.body, "model", "m-1");
    await click(document.body, "save-enable");
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["create_provider", "set_active_provider"]);
    expect((bridge.calls[0].args as { input: { model: string } }).input.model).toBe("m-1");
    expect(wrapper.emitted("saved")).toHaveLength(1);
    wrapper.unmount();
  });

  it("keeps a name typed while the provider was still being read, and fills the fields left alone", async () => {
    const bridge = installFakeBridge();
    let answer!: () => void;
    const read = new Promise<void>((resolve) => (answer = resolve));
    bridge.answer("get_provider", async () => {
      await read;
      return provider({ name: "中转", endpoint: "http://127.0.0.1:9/v1", model: "m", extra: '{"protocol":"openai_compatible"}' });
    });
    const wrapper = mountForm({ providerId: 7, fromCatalogue: false });
    await flushPromises();
    await type(document.body, "name", "已经改好的名字");
    answer();
    await flushPromises();
    expect(inputs(document.body, "name").value).toBe("已经改好的名字");
    expect(inputs(document.body, "endpoint").value).toBe("http://127.0.0.1:9/v1");
    expect(inputs(document.body, "model").value).toBe("m");
    wrapper.unmount();
  });

  it("says when its test reads the stored provider rather than what is typed", async () => {
    const bridge = installFakeBridge();
    bridge.answer("get_provider", () => provider({ name: "中转", endpoint: "http://127.0.0.1:9/v1", model: "m", has_key: true, extra: '{"protocol":"openai_compatible"}' }));
    bridge.answer("test_provider_connection", () => null);
    bridge.answer("test_provider_config", () => null);
    bridge.answer("update_provider", () => null);
    const wrapper = mountForm({ providerId: 7, fromCatalogue: false });
    await flushPromises();
    const note = () => document.querySelector('[data-testid="form-test-note"]')?.textContent ?? null;
    expect(note()).toBeNull();
    await type(document.body, "name", "改名不影响测试");
    expect(note()).toBeNull();

    await type(document.body, "model", "m-2");
    expect(note()).toBe("测试使用已保存的配置；先保存再测试所填内容");
    await click(document.body, "form-test");
    expect(bridge.calls.at(-1)).toEqual({ cmd: "test_provider_connection", args: { id: 7 } });
    expect(document.querySelector('[data-testid="form-test-result"]')?.textContent).toBe("连接成功（按已保存的配置与密钥）");

    // A typed key makes the test read the typed values: nothing to warn of.
    await type(document.body, "api-key", "sk-new");
    expect(note()).toBeNull();
    await click(document.body, "form-test");
    expect(bridge.calls.at(-1)).toEqual({ cmd: "test_provider_config", args: { endpoint: "http://127.0.0.1:9/v1", model: "m-2", apiKey: "sk-new", kind: "chat" } });
    await type(document.body, "api-key", "");
    expect(note()).not.toBeNull();

    // Once saved, the stored provider is what is typed.
    await click(document.body, "save");
    expect(bridge.calls.at(-1)?.cmd).toBe("update_provider");
    expect(inputs(document.body, "model").value).toBe("m-2");
    expect(note()).toBeNull();
    wrapper.unmount();
  });

  it("lists models with the stored key of the provider being edited, never asking the page for it", async () => {
    const bridge = installFakeBridge();
    bridge.answer("get_provider", () => provider({ endpoint: "http://127.0.0.1:9/v1", model: "m", has_key: true }));
    bridge.answer("fetch_provider_models", () => ({ ok: true, models: ["m", "m-large"], latencyMs: 12, error: null, message: null }));
    const wrapper = mountForm({ providerId: 7, fromCatalogue: false });
    await flushPromises();
    expect(inputs(document.body, "endpoint").value).toBe("http://127.0.0.1:9/v1");
    await click(document.body, "fetch-models");
    expect(bridge.calls.at(-1)).toEqual({
      cmd: "fetch_provider_models",
      args: { id: 7, endpoint: "http://127.0.0.1:9/v1", apiKey: "", kind: "chat", protocol: "openai_compatible" },
    });
    expect(Array.from(document.querySelectorAll('[data-testid="probe-result"] [data-model]')).map((n) => n.getAttribute("data-model"))).toEqual(["m", "m-large"]);
    expect(document.querySelector('[data-testid="probe-latency"]')?.textContent).toBe("12");
    expect(bridge.calls.some((c) => c.cmd === "reveal_provider_key")).toBe(false);
    wrapper.unmount();
  });
});

describe("importing a shared provider", () => {
  async function typeShare(text: string): Promise<void> {
    await flushPromises();
    const field = document.querySelector<HTMLTextAreaElement>('textarea[name="import-share"]')!;
    field.value = text;
    field.dispatchEvent(new Event("input"));
    await flushPromises();
  }

  it("asks for the passphrase of an encrypted share and imports it with that passphrase", async () => {
    const bridge = installFakeBridge();
    bridge.answer("preview_provider_share", () => Promise.reject({ code: "INVALID_INPUT", message: "参数无效: 该分享串已加密，请输入分享口令" }));
    bridge.answer("import_provider_config", () => provider({ id: 3, name: "同事的 DeepSeek" }));
    const wrapper = mount(ImportDialog, { props: { kind: "chat" }, global: withElementPlus, attachTo: document.body });
    await typeShare("quarnelle-provider-v1.e30=");
    await click(document.body, "preview-share");
    // Not an error for the person: the page asks for the passphrase instead.
    expect(document.querySelector(".command-error")).toBeNull();
    await type(document.body, "import-passphrase", "口令 1");
    await click(document.body, "import-encrypted");
    expect(bridge.calls.at(-1)).toEqual({ cmd: "import_provider_config", args: { share: "quarnelle-provider-v1.e30=", passphrase: "口令 1" } });
    expect(wrapper.emitted("imported")).toHaveLength(1);
    wrapper.unmount();
  });

  it("imports a previewed share with the name, address, model and protocol as edited", async () => {
    const bridge = installFakeBridge();
    bridge.answer("preview_provider_share", () => ({
      name: "分享的供应商",
      endpoint: "https://relay.test/v1",
      model: "m",
      kind: "chat",
      hasKey: true,
      format: "quarnelle",
      protocol: "anthropic",
      bundle: false,
      bundleNames: ["分享的供应商"],
      skipped: 0,
    }));
    bridge.answer("test_provider_share", () => null);
    bridge.answer("import_provider_share", () => provider({ id: 4, name: "我的中转" }));
    const wrapper = mount(ImportDialog, { props: { kind: "chat" }, global: withElementPlus, attachTo: document.body });
    await typeShare("quarnelle-provider-v1.e30=");
    await click(document.body, "preview-share");
    expect(inputs(document.body, "import-endpoint").value).toBe("https://relay.test/v1");
    await type(document.body, "import-name", "我的中转");
    await type(document.body, "import-model", "m-2");
    await click(document.body, "test-share");
    expect(bridge.calls.at(-1)).toEqual({
      cmd: "test_provider_share",
      args: { share: "quarnelle-provider-v1.e30=", endpoint: "https://relay.test/v1", model: "m-2", protocol: "anthropic" },
    });
    expect(document.querySelector('[data-testid="import-test-result"]')?.textContent).toBe("连接成功");
    await click(document.body, "import-share");
    expect(bridge.calls.at(-1)).toEqual({
      cmd: "import_provider_share",
      args: { share: "quarnelle-provider-v1.e30=", name: "我的中转", endpoint: "https://relay.test/v1", model: "m-2", protocol: "anthropic" },
    });
    expect(wrapper.emitted("imported")).toHaveLength(1);
    wrapper.unmount();
  });
});
