// What 一键铺满 reads of a library item: its picture type (the one set by the
// person, else the first type whose word appears in its title, keywords or
// tags, by the core's own table) and the words its search runs over.
import { pictureTypes } from "@/api/generated/rules";

export { pictureTypes };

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
