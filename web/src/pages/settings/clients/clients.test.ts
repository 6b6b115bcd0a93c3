import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import ClientCard from "./ClientCard.vue";
import McpTokens from "./McpTokens.vue";
import { auditResultText, setupInputOf, tokenScopeText, type ClientStatus } from "./clients";

vi.mock("@/ui/confirm", () => ({ confirmDanger: vi.fn(async () => true) }));

const router = () => createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: { template: "<div />" } }] });

describe("the set-up record", () => {
  const form = { client: "cursor", scope: "user" as const, projectPath: "", configPath: "", tokenName: "" };
  it.each([
    ["the client's own file, default token name", form, { client: "cursor", scope: "user" }],
    ["a chosen instance file and a token name", { ...form, client: "codex", configPath: "/h/.codex-instance-2/config.toml", tokenName: " 工作机 " },
      { client: "codex", scope: "user", configPath: "/h/.codex-instance-2/config.toml", tokenName: "工作机" }],
    ["a project folder for Claude Code", { ...form, client: "claude_code", scope: "project" as const, projectPath: "/src/novel", configPath: "/h/.claude.json" },
      { client: "claude_code", scope: "project", projectPath: "/src/novel" }],
    // Only Claude Code reads a project's own file.
    ["the project scope is never sent for another client", { ...form, scope: "project" as const, projectPath: "/src/novel" }, { client: "cursor", scope: "user" }],
  ])("%s", (_, given, input) => {
    expect(setupInputOf(given)).toEqual(input);
  });
});

describe("token and audit words", () => {
  it("names a token's works, and works it cannot name", () => {
    const titles = new Map([[3, "星海余烬"]]);
    expect(tokenScopeText(null, titles)).toBe("全部作品");
    expect(tokenScopeText([3, 8], titles)).toBe("星海余烬、作品 #8");
  });

  it.each([
    [true, null, "成功"],
    [false, "denied", "被拒绝"],
    [false, "notfound", "未找到"],
    [false, "error", "出错"],
    [false, null, "失败"],
  ])("an audit row ok=%s kind=%s reads %s", (ok, kind, text) => {
    expect(auditResultText({ id: 1, source: "s", tool: "t", args: "{}", ok, kind, created_at: "" })).toBe(text);
  });
});

describe("a client card", () => {
  let fake: FakeBridge;
  const claude: ClientStatus = {
    client: "claude_code",
    label: "Claude Code",
    connected: false,
    configPath: "/h/.claude.json",
    multiInstance: true,
    targets: [{ configPath: "/h/.claude.json", isGlobal: true, instanceNumber: null, integrated: false }],
  };
  beforeEach(() => {
    fake = installFakeBridge();
    fake.answer("discover_mcp_targets", () => [
      { configPath: "/h/.claude.json", isGlobal: true, instanceNumber: null, integrated: false },
      { configPath: "/h/.claude-instance-2/.claude.json", isGlobal: false, instanceNumber: 2, integrated: true },
    ]);
    fake.answer("setup_mcp_for_client", () => ({ configPath: "/src/novel/.mcp.json", tokenId: "ab", tokenName: "Claude Code · 项目 /src/novel", replacedCount: 1, projectInGit: true }));
    fake.answerPlugin("plugin:dialog|open", () => "/src/novel");
  });

  it("sets Claude Code up for a project folder chosen in the dialog and tells what it wrote", async () => {
    const wrapper = mount(ClientCard, { props: { status: claude }, global: { plugins: [ElementPlus, router()] } });
    await flushPromises();
    const setup = wrapper.find(".client-setup");
    await wrapper.findAll(".client-scope input")[1]!.setValue(true);
    expect(wrapper.find(".client-setup").attributes("disabled")).toBeDefined();
    await wrapper.find('[data-action="choose-project"]').trigger("click");
    await flushPromises();
    expect(wrapper.find("[data-project-path]").text()).toBe("/src/novel");
    await setup.trigger("click");
    await flushPromises();
    expect(fake.calls.find((c) => c.cmd === "plugin:dialog|open")?.args).toMatchObject({ directory: true, multiple: false });
    expect(fake.calls.find((c) => c.cmd === "setup_mcp_for_client")?.args).toEqual({
      input: { client: "claude_code", scope: "project", projectPath: "/src/novel" },
    });
    const result = wrapper.find('[data-result="setup"]').text();
    expect(result).toContain("/src/novel/.mcp.json");
    expect(result).toContain("1 个已删除");
    expect(result).toContain(".gitignore");
    expect(wrapper.emitted("changed")).toHaveLength(1);
  });

  it("removes the entry from the chosen instance's file", async () => {
    fake.answer("remove_mcp_from_client", ({ configPath }) => ({ configPath: configPath ?? "", removed: true, tokenRevoked: true }));
    const wrapper = mount(ClientCard, { props: { status: claude }, global: { plugins: [ElementPlus, router()] } });
    await flushPromises();
    // The main file holds no entry: nothing to remove there.
    expect(wrapper.find(".client-remove").attributes("disabled")).toBeDefined();
    (wrapper.vm as unknown as { $: { setupState: { form: { configPath: string } } } }).$.setupState.form.configPath =
      "/h/.claude-instance-2/.claude.json";
    await flushPromises();
    await wrapper.find(".client-remove").trigger("click");
    await flushPromises();
    expect(fake.calls.find((c) => c.cmd === "remove_mcp_from_client")?.args).toEqual({
      client: "claude_code",
      configPath: "/h/.claude-instance-2/.claude.json",
    });
    expect(wrapper.find('[data-result="remove"]').text()).toBe("已从 /h/.claude-instance-2/.claude.json 移除接入，并删除了它的令牌。");
  });
});

describe("access tokens", () => {
  it("shows a new token's text once, sends the chosen scope, and lists the token without its text", async () => {
    const fake = installFakeBridge();
    const stored: unknown[] = [];
    fake.answer("list_mcp_tokens", () => [...stored] as never);
    fake.answer("create_mcp_token", ({ name, readOnly, projectIds }) => {
      if (!name.trim()) throw { code: "INVALID_INPUT", message: "参数无效: token 名称不能为空" };
      const info = { id: "f".repeat(32), name, read_only: readOnly, project_ids: projectIds ?? null, created_at: "2024-05-01 10:00:00", last_used_at: null, revoked: false };
      stored.push(info);
      return { info, token: "T".repeat(43) };
    });
    const wrapper = mount(McpTokens, { props: { works: [{ id: 3, title: "星海余烬" }] }, global: { plugins: [ElementPlus, router()] } });
    await flushPromises();

    await wrapper.find("#mcp-token-form").trigger("submit");
    await flushPromises();
    expect(wrapper.text()).toContain("token 名称不能为空");
    expect(wrapper.text()).not.toContain("参数无效");
    expect(wrapper.find("#mcp-token-created").exists()).toBe(false);

    await wrapper.find("#mcp-token-name").setValue("只读助手");
    await wrapper.findAll("input[type=radio]")[1]!.setValue(true);
    (wrapper.vm as unknown as { $: { setupState: { values: { projectIds: number[] } } } }).$.setupState.values.projectIds = [3];
    await flushPromises();
    await wrapper.find("#mcp-token-form").trigger("submit");
    await flushPromises();
    expect(fake.calls.filter((c) => c.cmd === "create_mcp_token").at(-1)?.args).toEqual({ name: "只读助手", readOnly: true, projectIds: [3] });
    expect((wrapper.find("#mcp-token-value").element as HTMLInputElement).value).toBe("T".repeat(43));
    const list = wrapper.find("#mcp-token-list").text();
    expect(list).toContain("只读助手");
    expect(list).toContain("只读");
    expect(list).toContain("星海余烬");
    expect(list).not.toContain("T".repeat(43));
    expect((wrapper.find("#mcp-token-name").element as HTMLInputElement).value).toBe("");

    await wrapper.find("#mcp-token-dismiss").trigger("click");
    expect(wrapper.find("#mcp-token-created").exists()).toBe(false);
    expect(wrapper.html()).not.toContain("T".repeat(43));
  });
});
