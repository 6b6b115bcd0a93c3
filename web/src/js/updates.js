// The update notice: follows "updater://state"; the tray's update item sends
// "tray:install-update" when a downloaded update is ready to install. Checks
// for updates (downloading a newer release at once) 5 seconds after start and
// every 30 minutes; an installed update takes effect by restarting.
import { errorText, invoke, listen } from "./ipc.js";

const FIRST_CHECK_DELAY_MS = 5 * 1000;
const CHECK_INTERVAL_MS = 30 * 60 * 1000;

function checkForUpdate() {
  // A failed check leaves the state as it was; the next one tries again.
  invoke("updater_check", { autoDownload: true }).catch(() => {});
}

function percent(state) {
  if (!state.total) return "";
  return ` ${Math.floor((Math.min(state.downloaded, state.total) * 100) / state.total)}%`;
}

function noticeText(state) {
  switch (state.phase) {
    case "available": return `发现新版本 ${state.version || ""}`;
    case "downloading": return `正在下载更新${percent(state)}`;
    case "paused": return `更新下载已暂停${percent(state)}`;
    case "verifying": return "正在校验更新包…";
    case "ready": return `新版本 ${state.version || ""} 已下载完成`;
    case "installing": return "正在安装更新…";
    case "error": return `更新失败：${state.error || ""}`;
    default: return "";
  }
}

async function install(textNode) {
  try {
    await invoke("updater_install");
    await invoke("plugin:process|restart");
  } catch (error) {
    textNode.textContent = errorText(error);
  }
}

export function setupUpdates() {
  const notice = document.getElementById("update-notice");
  const text = document.getElementById("update-text");
  const button = document.getElementById("update-install");
  const show = (state) => {
    const message = noticeText(state || {});
    notice.hidden = message === "";
    text.textContent = message;
    button.hidden = !state || state.phase !== "ready";
  };
  listen("updater://state", show);
  listen("tray:install-update", () => install(text));
  button.addEventListener("click", () => install(text));
  invoke("updater_state").then(show, () => show(null));
  setTimeout(() => {
    checkForUpdate();
    setInterval(checkForUpdate, CHECK_INTERVAL_MS);
  }, FIRST_CHECK_DELAY_MS);
}
