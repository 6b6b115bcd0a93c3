import { enableAutoUnmount, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h, nextTick } from "vue";
import MediaPreview from "./MediaPreview.vue";
import {
  canvasSizeFor,
  fittedRect,
  kPreviewLimitBytes,
  kReadStepBytes,
  looksDamaged,
  sliderKeyTarget,
  playbackFailureText,
  readMediaBlob,
  releaseElement,
  startingPipelines,
} from "./mediaPlayer";

// Media addresses answered by a fake fetch as the media scheme answers them:
// a Range request with just those bytes (206), else the whole file; a length
// alone answers a file that big without its bytes.
let answers: Map<string, { bytes?: string; length?: number; noRanges?: boolean }>;
let ranges: string[];
// The player elements the page made, in order.
let made: HTMLMediaElement[];
let fetched: string[];
let revoked: string[];
let madeUrls = 0;

beforeEach(() => {
  answers = new Map();
  fetched = [];
  ranges = [];
  revoked = [];
  made = [];
  madeUrls = 0;
  vi.stubGlobal("fetch", async (src: string, init?: RequestInit) => {
    const range = new Headers(init?.headers).get("Range");
    if (range === null || range.startsWith("bytes=0-")) fetched.push(src);
    const answer = answers.get(src);
    if (!answer) throw new TypeError("Load failed");
    const bytes = answer.bytes ?? "";
    const size = answer.length ?? bytes.length;
    const asked = /^bytes=(\d+)-(\d+)$/.exec(range ?? "");
    if (asked && !answer.noRanges) {
      ranges.push(range!);
      const from = Number(asked[1]);
      const to = Math.min(Number(asked[2]), size - 1);
      const headers = new Headers({ "Content-Range": `bytes ${from}-${to}/${size}`, "Content-Type": "video/mp4" });
      return new Response(bytes.slice(from, to + 1), { status: 206, headers });
    }
    return new Response(bytes, { status: 200, headers: { "Content-Length": String(size) } });
  });
  const createElement = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation((name: string, options?: ElementCreationOptions) => {
    const element = createElement(name, options);
    if (element instanceof HTMLMediaElement) made.push(element);
    return element;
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
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const last = () => made[made.length - 1];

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
  it("plays the file's bytes from a blob address with an element kept out of the document, drawn into a canvas", async () => {
    answers.set("asset://localhost/clip.mp4", { bytes: "mp4 bytes" });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] }, attachTo: document.body });
    expect(made).toHaveLength(0);
    expect(fetched).toEqual([]);
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    expect(made).toHaveLength(1);
    const video = last();
    expect(video.tagName).toBe("VIDEO");
    expect(video.getAttribute("src")).toMatch(/^blob:/);
    // Never in the document: the page has a canvas and its own controls.
    expect(video.isConnected).toBe(false);
    expect(document.querySelectorAll("video, audio")).toHaveLength(0);
    expect(wrapper.find(".clip canvas").exists()).toBe(true);
    expect(wrapper.find(".clip [data-player]").attributes("data-address")).toBe(video.getAttribute("src"));
    expect(fetched).toEqual(["asset://localhost/clip.mp4"]);
    expect(wrapper.find(".clip").attributes("data-player-state")).toBe("starting");

    // The element's own events move the page's controls.
    video.dispatchEvent(new Event("playing"));
    await settle();
    expect(wrapper.find(".clip [data-toggle]").attributes("aria-label")).toBe("暂停");
    Object.defineProperty(video, "duration", { value: 2, configurable: true });
    video.currentTime = 1.5;
    video.dispatchEvent(new Event("timeupdate"));
    await settle();
    expect(wrapper.find(".clip [data-player]").attributes("data-time")).toBe("1.50");
    expect(wrapper.find(".clip .media-preview-clock").text()).toBe("0:01 / 0:02");
    const paused = vi.spyOn(video, "pause");
    await wrapper.find(".clip [data-toggle]").trigger("click");
    expect(paused).toHaveBeenCalled();
    video.dispatchEvent(new Event("ended"));
    await settle();
    expect(wrapper.find(".clip").attributes("data-player-state")).toBe("ended");
    expect(wrapper.find(".clip [data-toggle]").attributes("aria-label")).toBe("播放视频");
    await wrapper.find(".clip [data-position]").setValue("0.5");
    expect(video.currentTime).toBe(0.5);
  });

  it("reads a file through the media scheme in ranges, or whole where ranges are not answered", async () => {
    const bytes = "x".repeat(2 * kReadStepBytes + 5);
    answers.set("asset://localhost/big.mp4", { bytes });
    const read = await readMediaBlob("asset://localhost/big.mp4", new AbortController().signal);
    expect(ranges).toEqual([
      `bytes=0-${kReadStepBytes - 1}`,
      `bytes=${kReadStepBytes}-${2 * kReadStepBytes - 1}`,
      `bytes=${2 * kReadStepBytes}-${3 * kReadStepBytes - 1}`,
    ]);
    expect(read && "blob" in read && read.blob.size).toBe(bytes.length);
    expect(read && "blob" in read && read.blob.type).toBe("video/mp4");

    answers.set("asset://localhost/whole.mp4", { bytes: "abc", noRanges: true });
    const whole = await readMediaBlob("asset://localhost/whole.mp4", new AbortController().signal);
    expect(whole && "blob" in whole && (await whole.blob.text())).toBe("abc");

    const stop = new AbortController();
    stop.abort();
    expect(await readMediaBlob("asset://localhost/big.mp4", stop.signal)).toBeNull();
  });

  it("releases the playing file when another one starts, when its address changes and when it goes", async () => {
    answers.set("asset://localhost/clip.mp4", { bytes: "a" });
    answers.set("asset://localhost/other.mp4", { bytes: "b" });
    answers.set("asset://localhost/speech.mp3", { bytes: "c" });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] } });
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const first = started(last());
    const released = vi.spyOn(first, "load");

    await wrapper.find(".speech [data-play]").trigger("click");
    await settle();
    expect(released).toHaveBeenCalled();
    expect(first.hasAttribute("src")).toBe(false);
    expect(wrapper.findAll("[data-player]")).toHaveLength(1);
    expect(last().tagName).toBe("AUDIO");
    expect(wrapper.find(".speech [data-player]").exists()).toBe(true);
    expect(wrapper.find(".speech canvas").exists()).toBe(false);
    expect(revoked).toEqual(["blob:test/" + (madeUrls - 1)]);

    const speech = started(last());
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    expect(wrapper.find(".speech [data-player]").exists()).toBe(false);
    expect(speech.hasAttribute("src")).toBe(false);
    await wrapper.setProps({ clip: "asset://localhost/other.mp4" });
    await settle();
    expect(wrapper.findAll("[data-player]")).toHaveLength(0);
    expect(wrapper.find(".clip").attributes("data-player-state")).toBe("idle");

    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const playing = started(last());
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
    const loading = last();
    const address = loading.getAttribute("src");
    const waiting = startingPipelines();
    await wrapper.find(".speech [data-play]").trigger("click");
    await settle();
    // Gone from the page, silent, but its pipeline is left to finish starting.
    expect(wrapper.find(".clip [data-player]").exists()).toBe(false);
    expect(loading.muted).toBe(true);
    expect(loading.getAttribute("src")).toBe(address);
    expect(revoked).not.toContain(address);
    expect(startingPipelines()).toBe(waiting + 1);
    started(loading);
    expect(loading.hasAttribute("src")).toBe(false);
    expect(revoked).toContain(address);
    expect(startingPipelines()).toBe(waiting);
  });

  // What the player refused, what the page says: a damaged file apart from
  // one this machine cannot decode.
  it.each([
    ["a whole MP4 (a decoder is missing)", mp4([box("ftyp", 16), box("moov", 40), box("mdat", 64)]), 4, "窗口里播放不了这个视频"],
    ["an MP4 cut off in its data", mp4([box("ftyp", 16), box("moov", 40), box("mdat", 64)]).slice(0, 90), 4, "这个视频的文件已损坏或不完整"],
    ["an MP4 without its index", mp4([box("ftyp", 16), box("mdat", 64)]), 4, "这个视频的文件已损坏或不完整"],
    ["scrambled bytes", "x".repeat(4096), 4, "这个视频的文件已损坏或不完整"],
    ["a stream that fails to decode", mp4([box("ftyp", 16), box("moov", 40)]), 3, "这个视频的文件已损坏或不完整"],
  ])("says in words why %s does not play, with 另存为 and 打开文件夹 instead of the player's error", async (_, bytes, code, title) => {
    answers.set("asset://localhost/clip.mp4", { bytes });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] } });
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const video = last();
    Object.defineProperty(video, "error", { value: { code, message: "" } });
    video.dispatchEvent(new Event("error"));
    await settle();
    expect(wrapper.find(".clip [data-player]").exists()).toBe(false);
    const shown = wrapper.find(".clip [data-player-error]").text();
    expect(shown).toContain(title);
    expect(shown).not.toMatch(/\bError\b/);
    expect(wrapper.find(".clip [data-action='player-save-as']").text()).toBe("另存为");
    expect(wrapper.find(".clip [data-action='player-reveal']").text()).toBe("打开文件夹");
    await wrapper.find(".clip [data-action='player-save-as']").trigger("click");
    expect(wrapper.findComponent(MediaPreview).emitted("save-as")).toHaveLength(1);
  });

  it.each([
    ["Matroska", "\x1a\x45\xdf\xa3rest", false],
    ["WAVE", "RIFF....WAVEfmt ", false],
    ["MP3 with a tag", "ID3\x04rest", false],
    ["MP3 frames", "\xff\xfb\x90\x00rest", false],
    ["Ogg", "OggSrest", false],
    ["text", "hello, world", true],
  ])("takes %s as damaged: %s", async (_, head, damaged) => {
    expect(await looksDamaged(new Blob([Uint8Array.from(head, (c) => c.charCodeAt(0))]))).toBe(damaged);
  });

  it("does not read a file larger than the preview limit into the page", async () => {
    answers.set("asset://localhost/clip.mp4", { length: kPreviewLimitBytes + 1 });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] } });
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    expect(made).toHaveLength(0);
    expect(wrapper.find(".clip [data-player-error]").text()).toContain("不在窗口里预览");
    expect(madeUrls).toBe(0);
    expect(ranges).toHaveLength(1);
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
    [{ kind: "damaged" } as const, "这个成片的文件已损坏或不完整 可以重新合成成片。 也可以另存为后用其它播放器打开，或打开文件夹找到它："],
    [{ kind: "unreadable" } as const, "读不到这个成片的文件 它可能已被移动或删除。 "],
    [{ kind: "too-large", bytes: 600 * 1024 * 1024 } as const, "这个成片有 600 MB，不在窗口里预览  可以另存为后用其它播放器打开，或打开文件夹找到它："],
  ])("a failure %j reads %s", (failure, text) => {
    const words = playbackFailureText("成片", failure);
    expect(`${words.title} ${words.detail} ${words.instead}`).toBe(text);
  });

  it("streams a file from the shell's listener where it has one: no bytes read into the page, no blob", async () => {
    const base = "http://127.0.0.1:4242/token/";
    vi.stubGlobal("__QUARNELLE_IPC__", {
      invoke: () => Promise.reject(new Error("none")),
      listen: () => () => {},
      convertFileSrc: (path: string) => path,
      streamFileSrc: (address: string) =>
        address.startsWith("asset://localhost/") ? base + address.slice("asset://localhost/".length) : "",
    });
    answers.set("asset://localhost/clip.mp4", { bytes: "x".repeat(40) });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] }, attachTo: document.body });
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const video = last();
    expect(video.getAttribute("src")).toBe(base + "clip.mp4");
    expect(video.crossOrigin).toBe("anonymous");
    expect(video.isConnected).toBe(false);
    expect(fetched).toEqual([]);
    expect(madeUrls).toBe(0);
    expect(wrapper.find(".clip").attributes("data-player-state")).toBe("starting");
    // A refused stream is looked at in ranges through the media scheme: 40
    // bytes of no known container are damaged.
    Object.defineProperty(video, "error", { value: { code: 4 }, configurable: true });
    video.dispatchEvent(new Event("error"));
    await settle();
    expect(wrapper.find(".clip [data-player-error]").text()).toContain("已损坏或不完整");
    expect(ranges[0]).toBe("bytes=0-15");
    // Released without a blob to revoke.
    expect(revoked).toEqual([]);
  });

  it.each([
    ["ArrowRight", 30, 35],
    ["ArrowUp", 30, 35],
    ["ArrowLeft", 30, 25],
    ["ArrowDown", 3, 0],
    ["ArrowRight", 118, 120],
    ["PageUp", 30, 42],
    ["PageDown", 30, 18],
    ["PageDown", 5, 0],
    ["Home", 30, 0],
    ["End", 30, 120],
    ["a", 30, null],
    ["Enter", 30, null],
  ])("the position slider's key %s at %s s of 120 s goes to %s", (key, time, to) => {
    expect(sliderKeyTarget(key, time, 120)).toBe(to);
  });

  it("moves the position by the slider's keys and goes full screen by 全屏, F and Escape", async () => {
    answers.set("asset://localhost/clip.mp4", { bytes: "mp4 bytes" });
    const wrapper = mount(TwoPreviews, { global: { plugins: [ElementPlus] }, attachTo: document.body });
    await wrapper.find(".clip [data-play]").trigger("click");
    await settle();
    const video = last();
    Object.defineProperty(video, "duration", { value: 60, configurable: true });
    video.currentTime = 20;
    video.dispatchEvent(new Event("timeupdate"));
    await settle();
    const slider = wrapper.find(".clip [data-position]");
    for (const [key, to] of [["ArrowRight", 25], ["PageUp", 31], ["Home", 0], ["End", 60], ["ArrowLeft", 55]] as const) {
      await slider.trigger("keydown", { key });
      expect(video.currentTime, key).toBe(to);
    }
    expect(slider.attributes("aria-valuetext")).toBe("0:55 / 1:00");

    const player = () => wrapper.find(".clip [data-player]");
    const toggle = wrapper.find(".clip [data-full-screen-toggle]");
    expect(toggle.text()).toBe("全屏");
    await toggle.trigger("click");
    expect(player().classes()).toContain("is-full-screen");
    expect(toggle.text()).toBe("退出全屏");
    await player().trigger("keydown", { key: "Escape" });
    expect(player().classes()).not.toContain("is-full-screen");
    await slider.trigger("keydown", { key: "f" });
    expect(player().classes()).toContain("is-full-screen");
    await slider.trigger("keydown", { key: "F" });
    expect(player().classes()).not.toContain("is-full-screen");
    // Speech has no picture to show full screen.
    await wrapper.find(".speech [data-play]").trigger("click");
    await settle();
    expect(wrapper.find(".speech [data-full-screen-toggle]").exists()).toBe(false);
  });

  it.each([
    [640, 360, 1, { width: 640, height: 360 }],
    [640, 360, 2, { width: 1280, height: 720 }],
    [333.4, 200.2, 1.5, { width: 500, height: 300 }],
    [0, 0, 1, { width: 1, height: 1 }],
    [640, 360, Number.NaN, { width: 640, height: 360 }],
  ])("a canvas box of %s × %s at ratio %s holds %j pixels", (width, height, ratio, size) => {
    expect(canvasSizeFor(width, height, ratio)).toEqual(size);
  });

  it.each([
    [640, 360, 8192, 8192, { x: 140, y: 0, width: 360, height: 360 }],
    [640, 360, 1920, 1080, { x: 0, y: 0, width: 640, height: 360 }],
    [400, 400, 800, 400, { x: 0, y: 100, width: 400, height: 200 }],
    [400, 400, 0, 0, { x: 0, y: 0, width: 400, height: 400 }],
  ])("a %s × %s canvas shows a %s × %s picture at %j", (width, height, pictureWidth, pictureHeight, rect) => {
    expect(fittedRect(width, height, pictureWidth, pictureHeight)).toEqual(rect);
  });

  it("offers to import or make a damaged clip or speech again", () => {
    expect(playbackFailureText("视频", { kind: "damaged" }).detail).toBe("可以重新导入或重新生成这个视频。");
    expect(playbackFailureText("配音", { kind: "damaged" }).detail).toBe("可以重新导入或重新生成这个配音。");
  });
});

// An ISO media file of the given boxes (type and whole size), as bytes.
function box(type: string, size: number): string {
  const head = String.fromCharCode((size >>> 24) & 255, (size >>> 16) & 255, (size >>> 8) & 255, size & 255) + type;
  return head + "\0".repeat(size - 8);
}
function mp4(boxes: string[]): string {
  return boxes.join("");
}
