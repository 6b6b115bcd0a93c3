import { describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import { clearSetting, fitModeOf, readFitMode, readSetting } from "./settings";

describe("one stored setting", () => {
  it("reads an unset key as null and clears it without complaint, but passes other failures on", async () => {
    const fake = installFakeBridge();
    const notFound = { code: "NOT_FOUND", message: "未找到: 配置项 'k' 不存在" };
    const locked = { code: "DATABASE", message: "数据库错误: database is locked" };
    let failure: unknown = notFound;
    fake.answer("get_config", () => {
      throw failure;
    });
    fake.answer("delete_config", () => {
      throw failure;
    });
    expect(await readSetting("k")).toBeNull();
    await expect(clearSetting("k")).resolves.toBeUndefined();
    failure = locked;
    await expect(readSetting("k")).rejects.toEqual(locked);
    await expect(clearSetting("k")).rejects.toEqual(locked);
  });
});

describe("the film fit setting", () => {
  // As the film assembly reads it: only "crop" (ASCII letters in any case,
  // White_Space around it) crops; nothing stored and every other value blur.
  it.each([
    [null, "blur"],
    ["", "blur"],
    ["blur", "blur"],
    ["crop", "crop"],
    ["Crop ", "crop"],
    ["\u3000CROP\n", "crop"],
    ["crop\u0085", "crop"],
    ["cropped", "blur"],
    ["fill", "blur"],
    ["\ufeffcrop", "blur"],
    ["c rop", "blur"],
  ])("a stored %j fits by %s", (stored, mode) => {
    expect(fitModeOf(stored)).toBe(mode);
  });

  it("reads an unset key as the blurred background and passes a failure on", async () => {
    const fake = installFakeBridge();
    const locked = { code: "DATABASE", message: "数据库错误: database is locked" };
    let failure: unknown = { code: "NOT_FOUND", message: "未找到: 配置项 'film_fit_mode' 不存在" };
    fake.answer("get_config", () => {
      throw failure;
    });
    expect(await readFitMode()).toBe("blur");
    failure = locked;
    await expect(readFitMode()).rejects.toEqual(locked);
  });
});
