import { flushPromises } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { toastError } from "./toast";

describe("a failure toast", () => {
  it("leads to the settings tab that mends it by its own link (the router follows the address's hash)", async () => {
    window.location.hash = "#/works";
    toastError({ code: "PROVIDER_NOT_CONFIGURED", message: "尚未配置视频供应商", kind: "video" });
    await flushPromises();
    const link = document.querySelector<HTMLAnchorElement>(".qn-toast-error .qn-settings-link");
    expect(link?.textContent).toBe("前往 设置 → 视频");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link?.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(false);
    expect(window.location.hash).toBe("#/settings/video");
  });
});
