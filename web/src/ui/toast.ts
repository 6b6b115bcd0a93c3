// Toasts for what finished or failed out of sight (async work, background
// jobs). A failure that a setting can mend carries the way to its tab.
import { ElMessage, ElNotification } from "element-plus";
import "element-plus/es/components/message/style/css";
import "element-plus/es/components/notification/style/css";
import { h } from "vue";
import { describeFailure, settingsLinkFor } from "@/api/errors";

// The sentence first; the text as it came (a vendor's own words) under it.
function failureLines(error: unknown) {
  const { text, detail } = describeFailure(error);
  return [h("p", { class: "qn-toast-text" }, text), detail ? h("p", { class: "qn-toast-detail" }, detail) : null];
}

export function toastError(error: unknown): void {
  const link = settingsLinkFor(error);
  if (!link) {
    ElMessage({ type: "error", message: h("div", failureLines(error)), showClose: true, duration: 6000, customClass: "qn-toast-error" });
    return;
  }
  const notification = ElNotification({
    type: "warning",
    title: "需要先完成设置",
    duration: 0,
    customClass: "qn-toast-error",
    message: h("div", [
      ...failureLines(error),
      h(
        "a",
        {
          class: "qn-settings-link",
          // The page's history lives in the address's hash, so the link
          // itself is the way there.
          href: `#${link.path}`,
          onClick: () => notification.close(),
        },
        link.label,
      ),
    ]),
  });
}

export function toastDone(message: string): void {
  ElMessage({ type: "success", message, duration: 3000 });
}
