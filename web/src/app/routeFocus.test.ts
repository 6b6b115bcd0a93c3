// After a route change the focus goes to the heading of the view that
// changed: the place's when the place or the record changed, the tab's when
// only the tab did; never away from what took the focus meanwhile.
import { flushPromises, mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { defineComponent, h, ref } from "vue";
import { createMemoryHistory, createRouter, RouterView, type RouteLocationNormalized } from "vue-router";
import { changedLevel, focusHeadingsAfterRouteChanges } from "./routeFocus";

const title = ref("夜航船");
const Works = defineComponent(() => () => h("section", [h("h1", "我的作品"), h("input", { id: "search" })]));
const Work = defineComponent(() => () => h("section", [h("h1", title.value), h("h2", { "data-view-heading": "1" }, "章节"), h(RouterView)]));
const Tab = defineComponent(() => () => h("div", [h("h2", "封面"), h("button", { id: "in-tab" }, "导入")]));

function makeRouter() {
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: "/works", component: Works },
      { path: "/works/:projectId", component: Work, children: [{ path: "chapters", component: Tab }, { path: "film", component: Tab }] },
    ],
  });
}

const frames = async (n = 3) => {
  for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(() => r(null)));
  await flushPromises();
};

describe("the focus after a route change", () => {
  afterEach(() => {
    document.body.innerHTML = "";
    title.value = "夜航船";
  });

  it("knows which view changed", async () => {
    const router = makeRouter();
    const at = async (path: string): Promise<RouteLocationNormalized> => router.resolve(path) as unknown as RouteLocationNormalized;
    expect(changedLevel(await at("/works/1/chapters"), await at("/works"))).toBe(0);
    expect(changedLevel(await at("/works/2/chapters"), await at("/works/1/chapters"))).toBe(0);
    expect(changedLevel(await at("/works/1/film"), await at("/works/1/chapters"))).toBe(1);
    expect(changedLevel(await at("/works/1/film?x=1"), await at("/works/1/film"))).toBe(-1);
  });

  it("lands on the work's title once it shows, on the tab's heading for a tab, and stays where a page put it", async () => {
    const router = makeRouter();
    focusHeadingsAfterRouteChanges(router);
    await router.push("/works");
    const app = mount(defineComponent(() => () => h(RouterView)), { global: { plugins: [router] }, attachTo: document.body });
    await frames();

    // The work's title comes with the work.
    title.value = "";
    await router.push("/works/1/chapters");
    await frames();
    expect(document.activeElement).toBe(document.body);
    title.value = "夜航船";
    await frames();
    expect(document.activeElement?.textContent).toBe("夜航船");
    expect(document.activeElement?.getAttribute("tabindex")).toBe("-1");

    await router.push("/works/1/film");
    await frames();
    expect(document.activeElement?.textContent).toBe("章节");

    // A page that puts the focus somewhere itself keeps it there.
    title.value = "";
    await router.push("/works");
    await flushPromises();
    document.querySelector<HTMLElement>("#search")!.focus();
    await frames();
    expect(document.activeElement?.id).toBe("search");
    app.unmount();
  });
});
