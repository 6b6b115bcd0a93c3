import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { defineComponent, h, withDirectives } from "vue";
import { vReleasePicture } from "./releasePicture";

const picture = "data:image/png;base64,iVBORw0KGgo=";

// A picture shown while `shown` holds, inside a page that may go as a whole.
const Page = defineComponent({
  props: { shown: { type: Boolean, default: true } },
  setup(props) {
    return () => h("div", props.shown ? [withDirectives(h("img", { src: picture, alt: "" }), [[vReleasePicture]])] : []);
  },
});

describe("vReleasePicture", () => {
  it("takes the source away when the picture leaves, alone or with its page", async () => {
    const alone = mount(Page, { props: { shown: true } });
    const img = alone.get("img").element as HTMLImageElement;
    expect(img.getAttribute("src")).toBe(picture);
    await alone.setProps({ shown: false });
    expect(img.hasAttribute("src")).toBe(false);

    const page = mount(Page);
    const inPage = page.get("img").element as HTMLImageElement;
    page.unmount();
    expect(inPage.hasAttribute("src")).toBe(false);
  });
});
