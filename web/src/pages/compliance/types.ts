// The compliance records as the core writes them (the catalogue types their
// lists loosely).
export interface IgnoreRef {
  id: number;
  reason_code: string;
  reason_text: string;
}

export interface Finding {
  entry_id: string;
  term: string;
  matched: string;
  origin: string;
  basis: string;
  severity: "hint" | "medium" | "high";
  category: string;
  suggestions: string[];
  note: string;
  may_have_exception: boolean;
  target_kind: string;
  target_id: number;
  field: string;
  label: string;
  chapter_id: number | null;
  shot_no: number | null;
  start: number;
  end: number;
  utf16_start: number;
  utf16_end: number;
  before: string;
  after: string;
  ignored?: IgnoreRef;
}

export interface MissingFinding {
  rule_id: string;
  required_text: string;
  origin: string;
  basis: string;
  severity: string;
  suggestions: string[];
  note: string;
  target_kind: string;
  target_id: number;
  ignored?: IgnoreRef;
}

export interface ReasonCode {
  code: string;
  article: string;
  label: string;
  quote: string;
}

export interface FactItem {
  category: string;
  status: "unsupported" | "no_product" | "found";
  matched: string;
  reading: string;
  note: string;
  basis?: string;
  target_kind: string;
  target_id: number;
  field: string;
  label: string;
  utf16_start: number;
  utf16_end: number;
  before: string;
  after: string;
}

export interface FactAiHint {
  quote: string;
  reason: string;
  target_kind: string;
  target_id: number;
  field: string;
  label: string;
  before?: string;
  after?: string;
}

export type ScopeKind = "text" | "chapter" | "shot" | "product" | "project";

export type Scope =
  | { kind: "text"; text: string; project_id: number }
  | { kind: "chapter"; chapter_id: number }
  | { kind: "shot"; shot_id: number }
  | { kind: "product"; product_id: number; project_id: number }
  | { kind: "project"; project_id: number };

export const severityLabels: Record<string, string> = { high: "高", medium: "中", hint: "提示" };

export const categoryLabels: Record<string, string> = {
  absolute: "绝对化用语",
  investment: "投资收益承诺",
  efficacy: "功效 / 医疗用语",
  emblem: "国家象征",
};

export const factStatusLabels: Record<string, string> = {
  unsupported: "资料里没有依据",
  no_product: "没有商品资料",
  found: "与商品资料一致",
};

// Targets the ignore records accept (pasted text is not stored anywhere, so
// its hits cannot be ignored).
export const ignorableKinds = new Set(["shot", "chapter", "project", "product", "point"]);
