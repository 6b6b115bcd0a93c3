// Small current pictures of shots for the shot table. Shot pictures lie
// outside what the window may load by address, so they come as data URLs
// from the core: the thumbnail of the candidate that is current, or the
// picture itself when no candidate records it. Kept per shot and path, so
// scrolling the table asks the core again only for pictures it has not shown.
import { invoke } from "@/api/bridge";

const thumbEdge = 240;
const keptThumbs = 400;
const thumbs = new Map<string, Promise<string>>();

async function loadThumb(shotId: number, path: string): Promise<string> {
  const candidates = await invoke("list_shot_images", { shotId });
  const current = candidates.find((candidate) => candidate.path === path);
  return current
    ? invoke("read_shot_image_thumb", { imageId: current.id, maxEdge: thumbEdge })
    : invoke("read_storyboard_image", { shotId });
}

// The data URL of the shot's current picture `path`; "" when it cannot be
// read (asked again next time).
export function currentThumb(shotId: number, path: string): Promise<string> {
  const key = `${shotId}\n${path}`;
  const kept = thumbs.get(key);
  if (kept) return kept;
  const loading = loadThumb(shotId, path).catch(() => {
    thumbs.delete(key);
    return "";
  });
  thumbs.set(key, loading);
  if (thumbs.size > keptThumbs) thumbs.delete(thumbs.keys().next().value!);
  return loading;
}
