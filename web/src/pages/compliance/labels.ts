// The compliance page's words for what the core answers by name.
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
