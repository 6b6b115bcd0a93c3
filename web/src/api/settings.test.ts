import { describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import { clearSetting, readSetting } from "./settings";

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
