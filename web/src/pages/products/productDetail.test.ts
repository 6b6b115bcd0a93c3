import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import ProductDetail from "./ProductDetail.vue";

function storedProduct(name: string, points: { id: number; text: string }[]) {
  return {
    product: {
      id: 3, name, brand: "山野", category: "护肤", risk_level: "normal", price_text: "", specs: [], tone: "", forbidden_words: [],
      link_text: "", title_candidates: [], hashtags: [], license_note: "", voice_id: "", voice_style: "", created_at: "", updated_at: "",
    },
    points: points.map((point, index) => ({ ...point, product_id: 3, evidence: "", kind: "feature", enabled: true, order_index: index, created_at: "", updated_at: "" })),
  };
}

function value(selector: string): string {
  return (document.querySelector(selector) as HTMLInputElement).value;
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("a product's fields while the product is read again", () => {
  it("keeps what was typed and not yet saved when a selling point is added, and takes the rest as stored", async () => {
    const fake = installFakeBridge();
    let points: { id: number; text: string }[] = [];
    let name = "面霜";
    fake.answer("get_product", () => storedProduct(name, points));
    fake.answer("add_product_point", ({ input }) => {
      points = [...points, { id: points.length + 1, text: (input as { text: string }).text }];
      // Another window renamed the product meanwhile: the field left alone shows it.
      name = "保湿面霜";
      return points.length;
    });
    const wrapper = mount(ProductDetail, { props: { productId: 3 }, global: { plugins: [ElementPlus], stubs: { "router-link": true } }, attachTo: document.body });
    await flushPromises();
    await wrapper.find("#product-brand").setValue("山野良品");
    await wrapper.find("#point-new-text").setValue("清爽不黏");
    await wrapper.find("#point-add").trigger("click");
    await flushPromises();
    expect(points.map((point) => point.text)).toEqual(["清爽不黏"]);
    expect(value("#product-brand")).toBe("山野良品");
    expect(value("#product-name")).toBe("保湿面霜");
    wrapper.unmount();
  });
});
