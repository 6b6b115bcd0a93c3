// What 设置 → 用量 computes: the filter sent to `get_usage_summary` (its
// decoder reads snake_case keys and takes every one as optional), and how a
// summary line is named and its estimated cost written.
import type { ArgumentRecordTypes, RecordTypes } from "@/api/generated/catalogue";

export interface UsageFilter {
  projectId: number | null;
  providerId: number | null;
  from: string;
  to: string;
  kind: string;
}

export type UsageQuery = ArgumentRecordTypes["UsageQuery"];
export type UsageBucket = RecordTypes["UsageBucket"];

export const emptyUsageFilter: UsageFilter = { projectId: null, providerId: null, from: "", to: "", kind: "" };

// Only what the person chose goes into the query; no query at all when
// nothing is chosen. Dates go as typed (trimmed): the command checks them and
// names the field in its message.
export function usageQueryOf(filter: UsageFilter): UsageQuery | null {
  const query: UsageQuery = {};
  if (filter.projectId !== null) query.project_id = filter.projectId;
  if (filter.providerId !== null) query.provider_id = filter.providerId;
  const from = (filter.from ?? "").trim();
  const to = (filter.to ?? "").trim();
  const kind = (filter.kind ?? "").trim();
  if (from) query.from = from;
  if (to) query.to = to;
  if (kind) query.kind = kind;
  return Object.keys(query).length > 0 ? query : null;
}

// The kinds of call that the AI features account, with the names the page
// gives them; any other kind the table holds can still be typed.
export const usageKinds: { value: string; label: string }[] = [
  { value: "chapter_candidate", label: "多候选" },
  { value: "extract_points", label: "AI 提炼卖点" },
  { value: "fact_check", label: "事实核对 · AI 复核" },
  { value: "compliance_rewrite", label: "改写建议" },
];

// Only these features record their calls; writing, outlines, storyboards,
// pictures, clips and speech do not, so a whole road of AI work can show 0.
export const countedFeaturesNote =
  "只统计这几项 AI 功能的调用：章节的「多候选」、商品的「AI 提炼卖点」、合规体检的「事实核对 · AI 复核」和「改写建议」。" +
  "AI 写作、大纲、审校、拆分镜、出图、视频和配音等其他调用不记在这里，请以供应商账单为准。";

// An estimated cost in yuan: "—" when no priced call was counted, up to four
// decimals otherwise, and a floor for costs too small to show.
export function costText(cost: number | null): string {
  if (cost === null || !Number.isFinite(cost)) return "—";
  if (cost === 0) return "¥0";
  if (cost < 0.0001) return "< ¥0.0001";
  return `¥${cost.toFixed(4).replace(/\.?0+$/, "")}`;
}

export function providerBucketName(bucket: UsageBucket): string {
  if (bucket.name) return bucket.name;
  return bucket.id === null ? "—" : `已删除的供应商 #${bucket.id}`;
}

export function projectBucketName(bucket: UsageBucket): string {
  if (bucket.id === null) return "（不属于任何作品）";
  return bucket.name ?? `已删除的作品 #${bucket.id}`;
}
