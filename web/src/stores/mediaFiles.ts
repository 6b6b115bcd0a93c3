// Stored media paths as the window plays them: the core keeps pictures, clips,
// speech and films relative to its data folder (absolute paths pass as they
// are); the media scheme wants an absolute path.
import { ref } from "vue";
import { invoke, mediaUrl } from "@/api/bridge";

const dataDir = ref<string | null>(null);
let asked: Promise<void> | null = null;

export function absoluteMediaPath(root: string, stored: string): string {
  if (stored.startsWith("/")) return stored;
  return `${root.replace(/\/+$/, "")}/${stored.replace(/^\.?\/+/, "")}`;
}

// The data folder, asked once per window.
export function useDataDir() {
  if (!asked) {
    asked = invoke("get_system_info")
      .then((info) => {
        dataDir.value = info.data_dir;
      })
      .catch(() => {
        asked = null;
      });
  }
  return dataDir;
}

// The address of a stored file, or "" while the data folder is unknown or
// there is no file.
export function storedMediaUrl(root: string | null, stored: unknown): string {
  if (typeof stored !== "string" || stored === "") return "";
  if (!stored.startsWith("/") && !root) return "";
  return mediaUrl(absoluteMediaPath(root ?? "", stored));
}
