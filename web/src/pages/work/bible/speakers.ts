// The people a chapter's dubbing named who have no voice yet, carried from
// 视频与配音 to 设定集 so the ones that are not characters can be created
// there with one click.

// "以下出场角色未在设定集配置音色：阿青、老船夫。前往设定集…" → ["阿青", "老船夫"].
export function speakersOfVoiceMessage(message: string): string[] {
  const found = /配置音色：(.*?)。/u.exec(message);
  if (!found) return [];
  return [...new Set(found[1]!.split("、").map((name) => name.trim()).filter((name) => name !== ""))];
}

// The route query that carries them ("speakers", one value each).
export function speakersOfQuery(value: unknown): string[] {
  const values = Array.isArray(value) ? value : value === undefined || value === null ? [] : [value];
  return [...new Set(values.filter((v): v is string => typeof v === "string").map((v) => v.trim()).filter((v) => v !== ""))];
}

// Those of `speakers` that no character carries as its name (compared
// trimmed, as the dubbing compares them).
export function speakersWithoutCharacter(speakers: string[], characterNames: string[]): string[] {
  const known = new Set(characterNames.map((name) => name.trim()));
  return speakers.filter((name) => !known.has(name));
}
