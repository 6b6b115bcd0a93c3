// Confirmation before anything is deleted or overwritten. Answers true only
// when the person chose to go on; closing the box is a no.
import { ElMessageBox } from "element-plus";
import "element-plus/es/components/message-box/style/css";

export async function confirmDanger(message: string, options: { title?: string; confirmText?: string } = {}): Promise<boolean> {
  try {
    await ElMessageBox.confirm(message, options.title ?? "请确认", {
      confirmButtonText: options.confirmText ?? "删除",
      cancelButtonText: "取消",
      type: "warning",
      confirmButtonClass: "el-button--danger",
      customClass: "qn-confirm",
      autofocus: false,
    });
    return true;
  } catch {
    return false;
  }
}
