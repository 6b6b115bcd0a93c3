import { enableAutoUnmount, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h, nextTick } from "vue";
import MediaPreview from "./MediaPreview.vue";
import { kPreviewLimitBytes, playbackFailureText, releaseElement, startingPipelines } from "./mediaPlayer";

// Media addresses answered by a fake fetch: bytes, or a length alone.
let answers: Map<string, { bytes?: string; length?: number }>;
let fetched: string[];
let revoked: string[];
let madeUrls = 0;

beforeEach(() => {
  answers = new Map();
  fetched = [];
  revoked = [];
  madeUrls = 0;
  vi.stubGlobal("fetch", async (src: string) => {
    fetched.push(src);
    const answer = answers.get(src);
    if (!answer) throw new TypeError("Load failed");
    const headers = new Headers();
    if (answer.length !== undefined) headers.set("Content-Length", String(answer.length));
    return new Response(answer.bytes ?? "", { status: 200, headers });
  });
  URL.createObjectURL = () => `blob:test/${++madeUrls}`;
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
  // No pipeline here: play() only says it started.
  HTMLMediaElement.prototype.play = async function () {};
  HTMLMediaElement.prototype.pause = function () {};
  // A test says when an element's pipeline has started (read its metadata).
  Object.defineProperty(HTMLMediaElement.prototype, "readyState", {
    configurable: true,
    get(this: HTMLMediaElement & { started?: boolean }) {
      return this.started ? 1 : 0;
    },
  });
});

function started(element: Element): HTMLMediaElement {
  const media = element as HTMLMediaElement & { started?: boolean };
  media.started = true;
  media.dispatchEvent(new Event("loadedmetadata"));
  return media;
}

enableAutoUnmount(afterEach);
afterEach(() => vi.unstubAllGlobals());

const settle = async () => {
  for (let i = 0; i < 5; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await nextTick();
  }
};

// Two previews of one page, as a shot card shows its clip and its speech.
const TwoPreviews = defineComponent({
  props: { clip: { type: String, default: "asset://localhost/clip.mp4" }, show: { type: Boolean, default: true } },
  setup(props) {
    return () =>
      props.show
        ? h("div", [
            h(MediaPreview, { src: props.clip, kind: "video", what: "视频", class: "clip", filePath: "/data/clip.mp4" }),
            h(MediaPreview, { src: "asset://localhost/speech.mp3", kind: "audio", what: "配音", class: "speech" }),
          ])
        : h("p", "空");
  },
});

describe("the page's one media player", () => {
  it("has no media element until a person plays, then plays the file's bytes from a blob address", async () => {
    answers.set("asset://localhost/clip.mp4", { bytes: "mp4 bytes" });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] } });
    expect(wrapper.findAll("video, audio")).toHaveLength(0);
    expect(fetched).toEqual([]);
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const video = wrapper.find(".clip video");
    expect(video.exists()).toBe(true);
    expect(video.attributes("src")).toMatch(/^blob:/);
    expect(video.attributes("preload")).toBe("none");
    expect(fetched).toEqual(["asset://localhost/clip.mp4"]);
    expect(wrapper.find(".clip").attributes("data-player-state")).toBe("starting");
  });

  it("releases the playing file when another one starts, when its address changes and when it goes", async () => {
    answers.set("asset://localhost/clip.mp4", { bytes: "a" });
    answers.set("asset://localhost/other.mp4", { bytes: "b" });
    answers.set("asset://localhost/speech.mp3", { bytes: "c" });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] } });
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const first = started(wrapper.find(".clip video").element);
    const released = vi.spyOn(first, "load");

    await wrapper.find(".speech [data-play]").trigger("click");
    await settle();
    expect(released).toHaveBeenCalled();
    expect(first.hasAttribute("src")).toBe(false);
    expect(wrapper.findAll("video, audio")).toHaveLength(1);
    expect(wrapper.find(".speech audio").exists()).toBe(true);
    expect(revoked).toEqual(["blob:test/" + (madeUrls - 1)]);

    started(wrapper.find(".speech audio").element);
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    expect(wrapper.find(".speech audio").exists()).toBe(false);
    await wrapper.setProps({ clip: "asset://localhost/other.mp4" });
    await settle();
    expect(wrapper.findAll("video, audio")).toHaveLength(0);
    expect(wrapper.find(".clip").attributes("data-player-state")).toBe("idle");

    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const playing = started(wrapper.find(".clip video").element);
    await wrapper.setProps({ show: false });
    await settle();
    expect(playing.hasAttribute("src")).toBe(false);
    expect(revoked).toContain("blob:test/" + madeUrls);
  });

  it("stops a player released while its pipeline starts only once it has started", async () => {
    answers.set("asset://localhost/clip.mp4", { bytes: "a" });
    answers.set("asset://localhost/speech.mp3", { bytes: "c" });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] } });
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const loading = wrapper.find(".clip video").element as HTMLVideoElement;
    const address = loading.getAttribute("src");
    const waiting = startingPipelines();
    await wrapper.find(".speech [data-play]").trigger("click");
    await settle();
    // Gone from the page, silent, but its pipeline is left to finish starting.
    expect(wrapper.find(".clip video").exists()).toBe(false);
    expect(loading.muted).toBe(true);
    expect(loading.getAttribute("src")).toBe(address);
    expect(revoked).not.toContain(address);
    expect(startingPipelines()).toBe(waiting + 1);
    started(loading);
    expect(loading.hasAttribute("src")).toBe(false);
    expect(revoked).toContain(address);
    expect(startingPipelines()).toBe(waiting);
  });

  it("says in words why a file does not play and offers 另存为 and 打开文件夹 instead of the player's error", async () => {
    answers.set("asset://localhost/clip.mp4", { bytes: "not really a clip" });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] } });
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const video = wrapper.find(".clip video").element as HTMLVideoElement;
    Object.defineProperty(video, "error", { value: { code: 4, message: "" } });
    video.dispatchEvent(new Event("error"));
    await settle();
    expect(wrapper.find(".clip video").exists()).toBe(false);
    const shown = wrapper.find(".clip [data-player-error]").text();
    expect(shown).toContain("窗口里播放不了这个视频");
    expect(shown).not.toMatch(/\bError\b/);
    expect(wrapper.find(".clip [data-action='player-save-as']").text()).toBe("另存为");
    expect(wrapper.find(".clip [data-action='player-reveal']").text()).toBe("打开文件夹");
    await wrapper.find(".clip [data-action='player-save-as']").trigger("click");
    expect(wrapper.findComponent(MediaPreview).emitted("save-as")).toHaveLength(1);
  });

  it("does not read a file larger than the preview limit into the page", async () => {
    answers.set("asset://localhost/clip.mp4", { length: kPreviewLimitBytes + 1 });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] } });
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    expect(wrapper.find(".clip video").exists()).toBe(false);
    expect(wrapper.find(".clip [data-player-error]").text()).toContain("不在窗口里预览");
    expect(madeUrls).toBe(0);
  });

  it("releases an element by pausing it, removing its source and reloading it empty", () => {
    const element = started(document.createElement("video"));
    element.setAttribute("src", "blob:test/x");
    const calls: string[] = [];
    element.pause = () => void calls.push("pause");
    element.load = () => void calls.push(`load without src: ${!element.hasAttribute("src")}`);
    releaseElement(element);
    expect(calls).toEqual(["pause", "load without src: true"]);
  });

  it.each([
    [{ kind: "media", code: 4 } as const, "窗口里播放不了这个成片 格式不受支持，或这台电脑缺少对应的解码组件。 可以另存为后用其它播放器打开，或打开文件夹找到它："],
    [{ kind: "media", code: 3 } as const, "窗口里播放不了这个成片 文件在解码时出错，可能已损坏。 可以另存为后用其它播放器打开，或打开文件夹找到它："],
    [{ kind: "unreadable" } as const, "读不到这个成片的文件 它可能已被移动或删除。 "],
    [{ kind: "too-large", bytes: 600 * 1024 * 1024 } as const, "这个成片有 600 MB，不在窗口里预览  可以另存为后用其它播放器打开，或打开文件夹找到它："],
  ])("a failure %j reads %s", (failure, text) => {
    const words = playbackFailureText("成片", failure);
    expect(`${words.title} ${words.detail} ${words.instead}`).toBe(text);
  });
});
