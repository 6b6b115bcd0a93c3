import { describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import { currentThumb } from "./shotThumbs";

const candidate = (id: number, shotId: number, path: string) => ({
  id, shot_id: shotId, path, source: "ai", prompt_snapshot: "", seed: null, provider_id: null, created_at: "",
});

describe("the pictures of the shot table", () => {
  it("shows the current candidate's thumbnail, asks once per picture, and reads the picture when no candidate records it", async () => {
    const bridge = installFakeBridge();
    bridge.answer("list_shot_images", ({ shotId }) => (shotId === 1 ? [candidate(5, 1, "storyboard_images/1/1/a.png"), candidate(6, 1, "storyboard_images/1/1/b.png")] : []));
    bridge.answer("read_shot_image_thumb", ({ imageId, maxEdge }) => `data:image/jpeg;base64,thumb-${imageId}-${maxEdge}`);
    bridge.answer("read_storyboard_image", ({ shotId }) => `data:image/png;base64,whole-${shotId}`);

    expect(await currentThumb(1, "storyboard_images/1/1/b.png")).toBe("data:image/jpeg;base64,thumb-6-240");
    expect(await currentThumb(1, "storyboard_images/1/1/b.png")).toBe("data:image/jpeg;base64,thumb-6-240");
    expect(bridge.calls.filter((call) => call.cmd === "read_shot_image_thumb")).toHaveLength(1);
    expect(await currentThumb(2, "storyboard_images/1/1/c.png")).toBe("data:image/png;base64,whole-2");
  });

  it("answers nothing for a picture that cannot be read, and asks again the next time", async () => {
    const bridge = installFakeBridge();
    let missing = true;
    bridge.answer("list_shot_images", () => []);
    bridge.answer("read_storyboard_image", () => {
      if (missing) throw { code: "IO", message: "IO 错误: 文件已丢失" };
      return "data:image/png;base64,back";
    });
    expect(await currentThumb(9, "storyboard_images/1/1/gone.png")).toBe("");
    missing = false;
    expect(await currentThumb(9, "storyboard_images/1/1/gone.png")).toBe("data:image/png;base64,back");
  });
});
