// Product records as the core writes them, and the text forms the page edits.
import type { RecordTypes } from "@/api/generated/catalogue";

export type Product = RecordTypes["Product"];
export type ProductPoint = RecordTypes["ProductPoint"];

export type ProductWarning = RecordTypes["ProductImportWarning"];

export const pointKinds = [
  { value: "feature", label: "功能" },
  { value: "benefit", label: "利益" },
  { value: "proof", label: "佐证" },
  { value: "offer", label: "优惠" },
] as const;

export const riskLevels = [
  { value: "normal", label: "普通" },
  { value: "strict", label: "严格（功效 / 医疗 / 金融类）" },
] as const;

// Lists the person edits as one line: words split at commas, enumeration
// commas, semicolons and line breaks.
export function splitList(text: string): string[] {
  return text
    .split(/[,，、;；\n]/)
    .map((word) => word.trim())
    .filter((word) => word !== "");
}

// Parameters edited one per line as 键=值 (or 键：值).
export function specsToText(specs: RecordTypes["ProductSpec"][]): string {
  return specs.map((spec) => (spec.value ? `${spec.key}=${spec.value}` : spec.key)).join("\n");
}

export function textToSpecs(text: string): RecordTypes["ProductSpec"][] {
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => {
      const at = line.search(/[=＝:：]/);
      return at < 0 ? { key: line, value: "" } : { key: line.slice(0, at).trim(), value: line.slice(at + 1).trim() };
    });
}
