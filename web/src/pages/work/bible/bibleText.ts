// What the story-bible pages compute.
import type { RecordTypes } from "@/api/generated/catalogue";

export function splitTraits(text: string): string[] {
  return text
    .split(/[，,、;；\n]/u)
    .map((t) => t.trim())
    .filter((t) => t !== "");
}

export function renameReport(r: RecordTypes["RenameSyncResult"]): string {
  return `已同步改名：作品简介 ${r.project} 处，章节 ${r.chapters} 章（其中 ${r.contents} 章正文已先存版本），设定 ${r.settings} 条，分镜 ${r.shots} 个`;
}

export const aiVoice = "__ai__";
