import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { beforeEach, describe, expect, it } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import UsageTab from "./UsageTab.vue";
import { costText, countedFeaturesNote, emptyUsageFilter, projectBucketName, providerBucketName, usageKinds, usageQueryOf } from "./usage";

const bucket = { id: null, name: null, requests: 0, failed_requests: 0, units: 0, est_cost: null, unpriced_requests: 0 };

describe("the usage filter", () => {
  it.each([
    ["nothing chosen sends no query", { ...emptyUsageFilter }, null],
    ["blank texts count as not chosen", { ...emptyUsageFilter, from: "  ", kind: " " }, null],
    [
      "every chosen member goes under its snake_case key, texts trimmed",
      { projectId: 3, providerId: 0, from: " 2024-05-01 ", to: "2024-05-31", kind: " extract_points " },
      { project_id: 3, provider_id: 0, from: "2024-05-01", to: "2024-05-31", kind: "extract_points" },
    ],
    // The command checks the dates and names the field in its message.
    ["a malformed date goes as typed", { ...emptyUsageFilter, from: "2024/05/01" }, { from: "2024/05/01" }],
  ])("%s", (_, filter, query) => {
    expect(usageQueryOf(filter)).toEqual(query);
  });
});

describe("usage figures", () => {
  it.each([
    [null, "—"],
    [0, "¥0"],
    [0.00005, "< ¥0.0001"],
    [0.0001, "¥0.0001"],
    [12.5, "¥12.5"],
    [3, "¥3"],
    [1.23456, "¥1.2346"],
  ])("a cost of %s reads %s", (cost, text) => {
    expect(costText(cost)).toBe(text);
  });

  it("names groups whose provider or work is gone, and usage outside any work", () => {
    expect(providerBucketName({ ...bucket, id: 4, name: "DeepSeek" })).toBe("DeepSeek");
    expect(providerBucketName({ ...bucket, id: 9 })).toBe("已删除的供应商 #9");
    expect(projectBucketName({ ...bucket, id: 2 })).toBe("已删除的作品 #2");
    expect(projectBucketName({ ...bucket, id: null })).toBe("（不属于任何作品）");
  });
});

describe("unit prices", () => {
  let fake: FakeBridge;
  let stored: string | null;
  beforeEach(() => {
    fake = installFakeBridge();
    stored = "0.002";
    fake.answer("get_usage_summary", () => ({ estimated: true, total: bucket, by_provider: [], by_project: [] }));
    fake.answer("list_projects", () => []);
    fake.answer("list_providers", () => [
      { id: 5, name: "深度求索", endpoint: "", model: "", kind: "chat", enabled: true, is_default: true, has_key: true, extra: "", created_at: "", updated_at: "" },
    ]);
    fake.answer("get_usage_price", () => stored);
    fake.answer("set_usage_price", ({ price }) => {
      if (price === "-1") throw { code: "INVALID_INPUT", message: "参数无效: 单价「-1」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）" };
      stored = price ? String(Number(price)) : null;
      return null;
    });
  });

  async function mountTab() {
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: { template: "<div />" } }] });
    const wrapper = mount(UsageTab, { global: { plugins: [ElementPlus, router] } });
    await flushPromises();
    return wrapper;
  }

  it("keeps a refused price as typed with the command's message, and shows a saved one in its stored form", async () => {
    const wrapper = await mountTab();
    expect(wrapper.find("#usage-estimated").exists()).toBe(true);
    const row = wrapper.find('[data-provider-id="5"]');
    const input = row.find("input");
    expect((input.element as HTMLInputElement).value).toBe("0.002");

    await input.setValue("-1");
    await row.find('[data-action="save-price"]').trigger("click");
    await flushPromises();
    expect((input.element as HTMLInputElement).value).toBe("-1");
    expect(row.find(".price-error").text()).toContain("单价「-1」格式不对");
    expect(row.find(".price-state").text()).toBe("当前：0.002");

    await input.setValue("0.5000");
    await row.find('[data-action="save-price"]').trigger("click");
    await flushPromises();
    expect((input.element as HTMLInputElement).value).toBe("0.5");
    expect(row.find(".price-error").exists()).toBe(false);

    await row.find('[data-action="clear-price"]').trigger("click");
    await flushPromises();
    expect(fake.calls.filter((c) => c.cmd === "set_usage_price").map((c) => c.args)).toEqual([
      { providerId: 5, price: "-1" },
      { providerId: 5, price: "0.5000" },
      { providerId: 5, price: null },
    ]);
    expect(row.find(".price-state").text()).toBe("当前：未设单价");
  });
});

describe("what 用量 counts", () => {
  it("names every feature that records its calls, by the name the kind filter uses", () => {
    for (const kind of usageKinds) expect(countedFeaturesNote).toContain(`「${kind.label}」`);
  });
});
