// Which of the core's commands the window reaches: every `invoke("name", …)`
// in the page's own code counts. Every command is called by some page, but
// those no person calls, each named below with its reason.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { commandModes, type CommandName } from "@/api/generated/catalogue";

const sourceRoot = join(__dirname, "..");

function pageSources(folder: string): string[] {
  const files: string[] = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) {
      if (name !== "generated" && name !== "test") files.push(...pageSources(path));
    } else if ((name.endsWith(".ts") || name.endsWith(".vue")) && !name.endsWith(".test.ts")) {
      files.push(path);
    }
  }
  return files;
}

export function calledCommands(): Set<string> {
  const called = new Set<string>();
  const pattern = /\binvoke\(\s*["']([a-z0-9_]+)["']/g;
  for (const file of pageSources(sourceRoot)) {
    for (const match of readFileSync(file, "utf8").matchAll(pattern)) called.add(match[1]);
  }
  return called;
}

// Commands no person calls, each with its reason.
const notForAPerson: Record<string, string> = {
  greet: "a greeting left over from the application template; no page needs it",
};

// What the frame and 设置 reach.
const frameAndSettings: CommandName[] = [
  // the frame: works list, update notice, preferences of the core
  "list_projects", "create_project", "get_project", "updater_check", "updater_state", "updater_install",
  "get_config", "set_config", "delete_config",
  // 设置 → 聊天 / 生图 / 视频 / 配音
  "list_provider_presets", "list_providers", "set_default_provider", "set_active_provider", "delete_provider",
  "test_provider_connection", "fetch_provider_models", "get_provider", "create_provider", "update_provider",
  "set_provider_key", "reveal_provider_key", "test_provider_config", "export_provider_brenlow",
  "import_provider_bundle", "export_provider_config", "import_provider_config", "preview_provider_share",
  "test_provider_share", "import_provider_share",
  // 设置 → 用量
  "get_usage_summary", "get_usage_price", "set_usage_price",
  // 设置 → AI 客户端
  "create_mcp_token", "list_mcp_tokens", "revoke_mcp_token", "delete_mcp_token", "list_mcp_audit",
  "mcp_endpoint_info", "resolve_sidecar_info", "setup_mcp_for_client", "mcp_client_status",
  "remove_mcp_from_client", "discover_mcp_targets",
  // 设置 → 更新 and 关于
  "updater_start", "updater_pause", "updater_start_with", "updater_cancel", "updater_sources",
  "updater_probe_sources", "get_system_info",
  // 设置 → ffmpeg
  "ffmpeg_status", "ensure_ffmpeg",
];

describe("commands within reach of the window", () => {
  const called = calledCommands();
  const all = Object.keys(commandModes);

  it("calls only commands the core has", () => {
    expect([...called].filter((name) => !all.includes(name))).toEqual([]);
  });

  it("reaches every command of the frame and of 设置", () => {
    expect(frameAndSettings.filter((name) => !called.has(name))).toEqual([]);
  });

  it("reaches every command a person uses, printing any that no page calls", () => {
    const unreached = all.filter((name) => !called.has(name) && !(name in notForAPerson));
    if (unreached.length > 0) {
      console.log(`${unreached.length} of ${all.length} commands are not called by any page:\n  ${unreached.join("\n  ")}`);
    }
    expect(unreached).toEqual([]);
    // A command named as no person's is really called by none.
    expect(Object.keys(notForAPerson).filter((name) => called.has(name))).toEqual([]);
  });
});
