// What each content type offers the page: which tabs a work shows and which
// features a page offers. The core's content-type tables decide it (the
// catalogue generator writes them into generated/rules.ts); the page adds only
// where a work opens.
import { contentTypeTable, type ContentType } from "@/api/generated/rules";

export type { ContentType };

export interface Capabilities {
  hasStoryBible: boolean;
  hasImageGeneration: boolean;
  // 一键铺满 and the reshoot list work from real footage or materials: the
  // core refuses them for a type whose pictures are AI's only.
  usesMaterials: boolean;
  bindsProduct: boolean;
  // A free work opens on its storyboard.
  opensOnStoryboard: boolean;
}

function capabilitiesFrom(contentType: ContentType): Capabilities {
  const row = contentTypeTable[contentType];
  return {
    hasStoryBible: row.hasStoryBible,
    hasImageGeneration: row.hasImageGeneration,
    usesMaterials: row.visualSource !== "ai_images",
    bindsProduct: row.bindsProduct,
    opensOnStoryboard: contentType === "free",
  };
}

const table = Object.fromEntries(
  (Object.keys(contentTypeTable) as ContentType[]).map((contentType) => [contentType, capabilitiesFrom(contentType)]),
) as Record<ContentType, Capabilities>;

// As the core looks a type up: an unknown or missing key is a novel.
export function capabilitiesOf(contentType: string | null | undefined): Capabilities {
  return Object.hasOwn(table, contentType ?? "") ? table[contentType as ContentType] : table.novel;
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
