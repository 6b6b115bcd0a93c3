// What each content type offers, as the front end's own capability table:
// which tabs a work shows and which features a page offers.
export type ContentType = "novel" | "free" | "kids" | "course" | "science_video" | "product";

export interface Capabilities {
  hasStoryBible: boolean;
  hasImageGeneration: boolean;
  // 一键铺满 and the reshoot list work from real footage or materials.
  usesMaterials: boolean;
  bindsProduct: boolean;
  // A free work opens on its storyboard.
  opensOnStoryboard: boolean;
}

const table: Record<ContentType, Capabilities> = {
  novel: { hasStoryBible: true, hasImageGeneration: true, usesMaterials: false, bindsProduct: false, opensOnStoryboard: false },
  free: { hasStoryBible: true, hasImageGeneration: true, usesMaterials: true, bindsProduct: false, opensOnStoryboard: true },
  kids: { hasStoryBible: true, hasImageGeneration: true, usesMaterials: false, bindsProduct: false, opensOnStoryboard: false },
  course: { hasStoryBible: false, hasImageGeneration: true, usesMaterials: true, bindsProduct: false, opensOnStoryboard: false },
  science_video: { hasStoryBible: false, hasImageGeneration: true, usesMaterials: true, bindsProduct: false, opensOnStoryboard: false },
  product: { hasStoryBible: false, hasImageGeneration: false, usesMaterials: true, bindsProduct: true, opensOnStoryboard: false },
};

export function capabilitiesOf(contentType: string | null | undefined): Capabilities {
  return table[(contentType ?? "novel") as ContentType] ?? table.novel;
}

export const contentTypeLabels: Record<ContentType, string> = {
  novel: "小说/漫剧",
  science_video: "科普视频",
  product: "带货口播",
  course: "教育课程",
  kids: "儿童绘本",
  free: "自由创作",
};

export interface WorkTab {
  name: string;
  label: string;
  path: string;
}

// A work's tabs in the order of the work.
export function workTabs(contentType: string | null | undefined): WorkTab[] {
  const caps = capabilitiesOf(contentType);
  const tabs: WorkTab[] = [
    { name: "overview", label: "概览", path: "overview" },
    { name: "chapters", label: "章节", path: "chapters" },
  ];
  if (caps.hasStoryBible) tabs.push({ name: "bible", label: "设定集", path: "bible" });
  tabs.push(
    { name: "storyboard", label: "分镜", path: "storyboard" },
    { name: "media", label: "视频与配音", path: "media" },
    { name: "film", label: "成片", path: "film" },
    { name: "export", label: "导出", path: "export" },
    { name: "compliance", label: "合规体检", path: "compliance" },
  );
  return tabs;
}
