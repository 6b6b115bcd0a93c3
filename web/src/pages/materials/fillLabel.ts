// What 一键铺满 reads of a library item: its picture type (the one set by the
// person, else the first group whose word appears in its title, keywords or
// tags) and the words its search runs over.
export const pictureTypes: { label: string; words: string[] }[] = [
  { label: "图表", words: ["图表", "柱状", "折线", "饼图", "曲线", "数据可视"] },
  { label: "文字卡", words: ["文字卡", "字幕", "标题卡", "要点卡"] },
  { label: "课件", words: ["课件", "PPT", "ppt", "幻灯"] },
  { label: "板书", words: ["板书", "手写"] },
  { label: "录屏", words: ["录屏", "屏幕录制", "界面操作", "操作演示"] },
  { label: "示意", words: ["示意图", "原理图", "示意"] },
];

export interface FillFields {
  title: string;
  keywords: string;
  tags: string[];
  description: string;
  visual_kind: string;
}

export function pictureLabel(item: FillFields): { label: string; set: boolean } {
  const own = item.visual_kind.trim();
  if (own) return { label: own, set: true };
  const words = `${item.title} ${item.keywords} ${item.tags.join(" ")}`;
  const group = pictureTypes.find((type) => type.words.some((word) => words.includes(word)));
  return { label: group?.label ?? "", set: false };
}

export function searchText(item: FillFields): string {
  return `${item.title} ${item.keywords} ${item.tags.join(" ")} ${item.description} ${item.visual_kind}`.toLowerCase();
}
