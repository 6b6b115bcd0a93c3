// The application data folder, under which the core names media files by
// relative paths; asked once per window.
import { ref } from "vue";
import { invoke } from "@/api/bridge";

export const dataDir = ref("");
let asked: Promise<void> | null = null;

export function loadDataDir(): Promise<void> {
  asked ??= invoke("get_system_info")
    .then((info) => {
      dataDir.value = info.data_dir;
    })
    .catch(() => {
      asked = null;
    });
  return asked;
}
