// What 设置 → AI 客户端 computes: the set-up record sent to
// `setup_mcp_for_client` (its decoder reads `client`, `scope`, `projectPath`,
// `configPath` and `tokenName`), and the words shown for targets, tokens,
// audit rows and the quarnelle-mcp program.
import type { ArgumentRecordTypes, RecordTypes } from "@/api/generated/catalogue";

export type InstanceTarget = RecordTypes["InstanceTarget"];
export type ClientStatus = RecordTypes["ClientStatus"];

export type SetupScope = "user" | "project";

export interface SetupForm {
  client: string;
  scope: SetupScope;
  projectPath: string;
  // The chosen target file of the user scope; "" for the client's own file.
  configPath: string;
  tokenName: string;
}

export type SetupInput = ArgumentRecordTypes["SetupInput"];

// Only Claude Code reads a project's own .mcp.json.
export function supportsProjectScope(client: string): boolean {
  return client === "claude_code";
}

export function setupInputOf(form: SetupForm): SetupInput {
  const scope: SetupScope = form.scope === "project" && supportsProjectScope(form.client) ? "project" : "user";
  const input: SetupInput = { client: form.client, scope };
  if (scope === "project") input.projectPath = form.projectPath;
  else if (form.configPath) input.configPath = form.configPath;
  const name = form.tokenName.trim();
  if (name) input.tokenName = name;
  return input;
}

export function targetLabel(target: InstanceTarget): string {
  return target.isGlobal || target.instanceNumber === null ? "主配置" : `实例 ${target.instanceNumber}`;
}

export type TokenInfo = RecordTypes["McpTokenInfo"];

export function tokenScopeText(projectIds: number[] | null, titles: ReadonlyMap<number, string>): string {
  if (projectIds === null) return "全部作品";
  if (projectIds.length === 0) return "不能访问任何作品";
  return projectIds.map((id) => titles.get(id) ?? `作品 #${id}`).join("、");
}

export type AuditEntry = RecordTypes["McpAuditEntry"];

const auditKinds: Record<string, string> = { denied: "被拒绝", notfound: "未找到", error: "出错" };

export function auditResultText(entry: AuditEntry): string {
  if (entry.ok) return "成功";
  return auditKinds[entry.kind ?? ""] ?? entry.kind ?? "失败";
}

const sidecarKinds: Record<string, string> = {
  dev: "开发构建",
  release: "发布构建",
  installed: "安装版",
  other: "其他位置",
  missing: "未找到",
};

export function sidecarKindText(kind: string): string {
  return sidecarKinds[kind] ?? kind;
}
