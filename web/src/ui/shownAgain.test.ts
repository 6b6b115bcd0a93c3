import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { h, KeepAlive, nextTick, ref } from "vue";
import { onShownAgain, useShown } from "./shownAgain";
import { useWindowReturn } from "./windowReturn";

// A page kept alive beside another, as App.vue keeps the main pages.
function keptPages() {
  const log: string[] = [];
  let made = 0;
  const page = {
    setup() {
      made++;
      onShownAgain(() => log.push("read again"));
      useWindowReturn(() => log.push("window return"));
      const shown = useShown();
      return () => h("p", shown.value ? "inside made" : "inside gone");
    },
  };
  const other = { render: () => h("p", "other") };
  const showing = ref<"page" | "other">("page");
  const wrapper = mount({ render: () => h(KeepAlive, { max: 2 }, [h(showing.value === "page" ? page : other)]) });
  return { log, made: () => made, showing, wrapper };
}

describe("a page kept between visits", () => {
  // Each return a second after the last, so none is taken for the same one.
  let clock = 0;
  vi.spyOn(performance, "now").mockImplementation(() => (clock += 1000));
  afterEach(() => (clock = 0));

  it("is made once, reads again on each visit back but not on the first, and hears the window only while shown", async () => {
    const { log, made, showing, wrapper } = keptPages();
    expect(log).toEqual([]);
    window.dispatchEvent(new Event("focus"));
    expect(log).toEqual(["window return"]);

    showing.value = "other";
    await nextTick();
    log.length = 0;
    window.dispatchEvent(new Event("focus"));
    expect(log).toEqual([]);
    showing.value = "page";
    await nextTick();
    window.dispatchEvent(new Event("focus"));
    expect(log).toEqual(["read again", "window return"]);
    showing.value = "other";
    await nextTick();
    log.length = 0;

    for (let visit = 0; visit < 3; visit++) {
      showing.value = "page";
      await nextTick();
      expect(wrapper.text()).toBe("inside made");
      showing.value = "other";
      await nextTick();
    }
    expect(log).toEqual(["read again", "read again", "read again"]);
    expect(made()).toBe(1);
    wrapper.unmount();
  });
});
