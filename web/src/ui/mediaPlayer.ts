// The page's one media player. Clips, speech and films are shown as a picture
// or a play button; a <video>/<audio> exists only while a person plays one,
// and only one at a time in the whole page, so the web view never builds and
// tears down a batch of media pipelines when a list re-renders (a chapter
// switch), and never has a source swapped under a loading element.
//
// The window's media player (WebKitGTK over GStreamer) takes only http(s),
// file, data and blob addresses and refuses the program's media scheme before
// it reads a byte, so a file is read through the scheme with fetch and played
// from a blob: address of those bytes, released again with the player.
import { onBeforeUnmount, ref, shallowRef, watch, type Ref } from "vue";

export type PlayerState = "idle" | "loading" | "starting" | "playing" | "paused" | "ended" | "failed";

// Files above this are not read into the page to be previewed: the person
// opens them in a player of their own.
export const kPreviewLimitBytes = 512 * 1024 * 1024;

// The preview holding the page's player; starting another releases it.
const holder = ref<symbol | null>(null);

// Elements released while their pipeline was still starting, kept until it
// has started: stopping GStreamer's decodebin while it is finding the stream's
// type deadlocks the web view's main thread (its streaming thread, in the
// type finder's have-type signal, waits for a lock the state change holds),
// and the page never answers again. Held here so that no garbage collection
// tears one down early either.
const starting = new Set<HTMLMediaElement>();
const kStartedEvents = ["loadedmetadata", "loadeddata", "canplay", "error", "emptied"];
// HTMLMediaElement.HAVE_METADATA and .NETWORK_NO_SOURCE.
const kHaveMetadata = 1;
const kNoSource = 3;

function pipelineStarting(element: HTMLMediaElement): boolean {
  return (
    element.hasAttribute("src") &&
    element.error === null &&
    element.readyState < kHaveMetadata &&
    element.networkState !== kNoSource
  );
}

function stopPipeline(element: HTMLMediaElement, then?: () => void) {
  element.pause();
  element.removeAttribute("src");
  element.load();
  then?.();
}

// Stops an element's pipeline before the element goes: paused, its source
// removed and reloaded empty, which is what makes WebKit drop the pipeline;
// one that is still starting is muted and paused now and stopped once it has
// started. `then` runs once the pipeline is stopped (the blob address can go).
export function releaseElement(element: HTMLMediaElement | null | undefined, then?: () => void): void {
  if (!element) {
    then?.();
    return;
  }
  if (!pipelineStarting(element)) {
    stopPipeline(element, then);
    return;
  }
  element.muted = true;
  element.pause();
  starting.add(element);
  const started = () => {
    for (const name of kStartedEvents) element.removeEventListener(name, started);
    starting.delete(element);
    stopPipeline(element, then);
  };
  for (const name of kStartedEvents) element.addEventListener(name, started);
}

// How many released elements still wait for their pipeline to start.
export function startingPipelines(): number {
  return starting.size;
}

// What the page says when the window cannot play a file, in place of the
// player's own error box: a title, why, and (shown beside 另存为 and 打开文件夹)
// what works instead. `what` names the file: "视频", "配音", "成片".
export interface FailureWords {
  title: string;
  detail: string;
  instead: string;
}

export function playbackFailureText(what: string, reason: PlaybackFailure): FailureWords {
  const instead = "可以另存为后用其它播放器打开，或打开文件夹找到它：";
  switch (reason.kind) {
    case "too-large":
      return { title: `这个${what}有 ${Math.round(reason.bytes / (1024 * 1024))} MB，不在窗口里预览`, detail: "", instead };
    case "unreadable":
      return { title: `读不到这个${what}的文件`, detail: "它可能已被移动或删除。", instead: "" };
    case "media": {
      const detail =
        reason.code === 3 ? "文件在解码时出错，可能已损坏。" : reason.code === 2 ? "读取文件时中断了。" : "格式不受支持，或这台电脑缺少对应的解码组件。";
      return { title: `窗口里播放不了这个${what}`, detail, instead };
    }
  }
}

export type PlaybackFailure = { kind: "too-large"; bytes: number } | { kind: "unreadable" } | { kind: "media"; code: number };

// Reads a media address into a blob: address; null when `signal` aborted.
export async function blobAddressOf(src: string, signal: AbortSignal): Promise<{ url: string } | PlaybackFailure | null> {
  let response: Response;
  try {
    response = await fetch(src, { signal });
  } catch {
    return signal.aborted ? null : { kind: "unreadable" };
  }
  if (!response.ok) return { kind: "unreadable" };
  const length = Number(response.headers.get("Content-Length") ?? "");
  if (Number.isFinite(length) && length > kPreviewLimitBytes) {
    void response.body?.cancel();
    return { kind: "too-large", bytes: length };
  }
  let blob: Blob;
  try {
    blob = await response.blob();
  } catch {
    return signal.aborted ? null : { kind: "unreadable" };
  }
  if (signal.aborted) return null;
  return { url: URL.createObjectURL(blob) };
}

// One preview: idle until play(), then the blob address its element plays,
// released when another preview starts, when its source changes and when the
// component goes.
export function useMediaPreview(src: Ref<string>) {
  const me = Symbol("media-preview");
  const state = ref<PlayerState>("idle");
  const failure = ref<PlaybackFailure | null>(null);
  const address = ref("");
  const element = shallowRef<HTMLMediaElement | null>(null);
  let reading: AbortController | null = null;

  function release(next: PlayerState = "idle") {
    reading?.abort();
    reading = null;
    const url = address.value;
    releaseElement(element.value, () => {
      if (url) URL.revokeObjectURL(url);
    });
    element.value = null;
    address.value = "";
    state.value = next;
    if (next !== "failed") failure.value = null;
    if (holder.value === me) holder.value = null;
  }

  function fail(reason: PlaybackFailure) {
    failure.value = reason;
    release("failed");
  }

  async function play() {
    if (!src.value || state.value === "loading" || state.value === "starting") return;
    if (element.value && address.value) {
      await element.value.play().catch(() => undefined);
      return;
    }
    holder.value = me;
    failure.value = null;
    state.value = "loading";
    const controller = new AbortController();
    reading = controller;
    const read = await blobAddressOf(src.value, controller.signal);
    if (read === null || reading !== controller) {
      if (read && "url" in read) URL.revokeObjectURL(read.url);
      return;
    }
    reading = null;
    if (!("url" in read)) return fail(read);
    address.value = read.url;
    state.value = "starting";
  }

  // The element is there (rendered for `address`): start it.
  function attach(media: HTMLMediaElement | null) {
    element.value = media;
    if (media && state.value === "starting") void media.play().catch(() => undefined);
  }

  // The element's own events, which the component forwards.
  function onEvent(event: Event) {
    const media = event.target as HTMLMediaElement;
    // A released element still delivers its last events.
    if (media !== element.value || !address.value) return;
    if (event.type === "error") {
      const code = media.error?.code ?? 4;
      if (code !== 1) fail({ kind: "media", code });
    } else if (event.type === "playing") state.value = "playing";
    else if (event.type === "pause" && state.value !== "ended") state.value = "paused";
    else if (event.type === "ended") state.value = "ended";
  }

  watch(holder, (current) => {
    if (current !== me && state.value !== "idle" && state.value !== "failed") release();
  });
  watch(src, () => release());
  onBeforeUnmount(() => release());

  return { state, failure, address, element, play, attach, onEvent, release };
}
