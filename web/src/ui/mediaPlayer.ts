// The page's one media player. Clips, speech and films are shown as a picture
// or a play button; a player exists only while a person plays one, and only
// one at a time in the whole page.
//
// The player's <video>/<audio> element is never put into the document: a
// video in the document makes WebKitGTK's web process leave CPU painting for
// its GPU compositor while it plays, and a layer appearing in that mode (the
// chapter picker's list, opened while a clip plays or ends) stops the window
// painting for good. Kept out of the document, the element has no renderer,
// the page stays CPU-painted, and its frames are drawn into a canvas
// (`MediaPreview.vue`) under the page's own controls. Nothing the page renders
// (a chapter switch, a list re-render) can tear the element down either: it
// goes only through `releaseElement`.
//
// The window's media player (WebKitGTK over GStreamer) takes only http(s),
// file, data and blob addresses and refuses the program's media scheme before
// it reads a byte. So it streams the file from the program's loopback
// listener (`mediaStreamUrl`), reading the ranges it needs as it plays: no
// copy of the file in the page, and a clip of any size starts at once. Only
// where the shell has no listener is the file read through the scheme in
// ranges and played from a blob: address of those bytes, released again
// with the player.
import { onBeforeUnmount, ref, shallowRef, watch, type Ref } from "vue";
import { mediaStreamUrl } from "@/api/bridge";

export type PlayerState = "idle" | "loading" | "starting" | "playing" | "paused" | "ended" | "failed";

// Files above this are not read into the page to be previewed (where it must
// read them): the person opens them in a player of their own.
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
    case "damaged": {
      const redo = what === "成片" ? "可以重新合成成片" : `可以重新导入或重新生成这个${what}`;
      return { title: `这个${what}的文件已损坏或不完整`, detail: `${redo}。`, instead: `也${instead}` };
    }
    case "media": {
      const detail = reason.code === 2 ? "读取文件时中断了。" : "格式不受支持，或这台电脑缺少对应的解码组件。";
      return { title: `窗口里播放不了这个${what}`, detail, instead };
    }
  }
}

export type PlaybackFailure =
  | { kind: "too-large"; bytes: number }
  | { kind: "unreadable" }
  | { kind: "damaged" }
  | { kind: "media"; code: number };

// The bytes a file is read in: small enough that taking one in never holds
// the page up, so a clip of hundreds of MB loads while the page goes on.
export const kReadStepBytes = 4 * 1024 * 1024;

const kRangeTotal = /^bytes \d+-\d+\/(\d+)$/;

// Reads a media address into a Blob, one byte range at a time; null when
// `signal` aborted. A server that answers the whole file at once is read
// whole.
export async function readMediaBlob(src: string, signal: AbortSignal): Promise<{ blob: Blob } | PlaybackFailure | null> {
  const parts: Blob[] = [];
  let total = Infinity;
  let type = "";
  try {
    for (let from = 0; from < total; from += kReadStepBytes) {
      const response = await fetch(src, { signal, headers: { Range: `bytes=${from}-${from + kReadStepBytes - 1}` } });
      if (!response.ok) return { kind: "unreadable" };
      if (response.status !== 206) {
        const length = Number(response.headers.get("Content-Length") ?? "");
        if (Number.isFinite(length) && length > kPreviewLimitBytes) {
          void response.body?.cancel();
          return { kind: "too-large", bytes: length };
        }
        return { blob: await response.blob() };
      }
      const whole = kRangeTotal.exec(response.headers.get("Content-Range") ?? "");
      if (!whole) return { kind: "unreadable" };
      total = Number(whole[1]);
      if (total > kPreviewLimitBytes) {
        void response.body?.cancel();
        return { kind: "too-large", bytes: total };
      }
      type ||= response.headers.get("Content-Type") ?? "";
      parts.push(await response.blob());
    }
  } catch {
    return signal.aborted ? null : { kind: "unreadable" };
  }
  return signal.aborted ? null : { blob: new Blob(parts, { type }) };
}

// Whether a file the player refused is damaged rather than of a kind this
// machine cannot decode: its first bytes are no container the player knows,
// or, for MP4/MOV, its boxes run past its end or its index box is missing
// (a file cut off or scrambled). A whole, known container that does not play
// lacks a decoder.
export function looksDamaged(blob: Blob): Promise<boolean> {
  return sourceLooksDamaged({
    size: blob.size,
    read: async (from, to) => new Uint8Array(await blob.slice(from, to).arrayBuffer()),
  });
}

// Bytes of a file: `read(from, to)` answers bytes from .. to - 1 (fewer at
// its end).
interface ByteSource {
  size: number;
  read(from: number, to: number): Promise<Uint8Array>;
}

// A media address read in byte ranges, as the player streamed it; null when
// it cannot be read.
async function rangedSource(src: string): Promise<ByteSource | null> {
  const read = async (from: number, to: number) => {
    const response = await fetch(src, { headers: { Range: `bytes=${from}-${to - 1}` } });
    if (response.status !== 206) throw new Error(`status ${response.status}`);
    return { bytes: new Uint8Array(await response.arrayBuffer()), range: response.headers.get("Content-Range") ?? "" };
  };
  try {
    const first = await read(0, 16);
    const whole = kRangeTotal.exec(first.range);
    if (!whole) return null;
    return { size: Number(whole[1]), read: async (from, to) => (await read(from, to)).bytes };
  } catch {
    return null;
  }
}

// Whether the file at a media address looks damaged (see looksDamaged).
export async function addressLooksDamaged(src: string): Promise<boolean> {
  const source = await rangedSource(src);
  return source !== null && (await sourceLooksDamaged(source).catch(() => false));
}

async function sourceLooksDamaged(source: ByteSource): Promise<boolean> {
  if (source.size === 0) return true;
  const head = await source.read(0, 16);
  const text = (from: number, to: number) => String.fromCharCode(...head.slice(from, to));
  if (text(4, 8) === "ftyp") return !(await isoBoxesWhole(source));
  const known =
    (head[0] === 0x1a && head[1] === 0x45 && head[2] === 0xdf && head[3] === 0xa3) || // Matroska, WebM
    text(0, 4) === "RIFF" ||
    text(0, 3) === "ID3" ||
    text(0, 4) === "OggS" ||
    text(0, 4) === "fLaC" ||
    (head[0] === 0xff && (head[1] & 0xe0) === 0xe0); // an MPEG audio or ADTS frame
  return !known;
}

async function isoBoxesWhole(source: ByteSource): Promise<boolean> {
  let index = false;
  for (let at = 0; at < source.size; ) {
    const bytes = await source.read(at, at + 16);
    const box = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (box.byteLength < 8) return false;
    let size = box.getUint32(0);
    if (size === 1) {
      if (box.byteLength < 16) return false;
      size = Number(box.getBigUint64(8));
    } else if (size === 0) size = source.size - at;
    if (size < 8 || at + size > source.size) return false;
    if (String.fromCharCode(box.getUint8(4), box.getUint8(5), box.getUint8(6), box.getUint8(7)) === "moov") index = true;
    at += size;
  }
  return index;
}

const kElementEvents = ["playing", "pause", "ended", "error", "timeupdate", "durationchange", "seeked"] as const;

// One preview: idle until play(), then a player element out of the document
// streaming the file (or playing its blob address), released when another
// preview starts, when its source changes and when the component goes.
export function useMediaPreview(src: Ref<string>, kind: Ref<"video" | "audio">) {
  const me = Symbol("media-preview");
  const state = ref<PlayerState>("idle");
  const failure = ref<PlaybackFailure | null>(null);
  const address = ref("");
  const element = shallowRef<HTMLMediaElement | null>(null);
  const time = ref(0);
  const duration = ref(0);
  let blob: Blob | null = null;
  let reading: AbortController | null = null;

  function onEvent(event: Event) {
    const media = event.target as HTMLMediaElement;
    // A released element still delivers its last events.
    if (media !== element.value) return;
    switch (event.type) {
      case "error": {
        const code = media.error?.code ?? 4;
        if (code !== 1) void failWith(code);
        return;
      }
      case "playing":
        state.value = "playing";
        break;
      case "pause":
        if (state.value !== "ended") state.value = "paused";
        break;
      case "ended":
        state.value = "ended";
        break;
    }
    time.value = media.currentTime;
    if (Number.isFinite(media.duration)) duration.value = media.duration;
  }

  function release(next: PlayerState = "idle") {
    reading?.abort();
    reading = null;
    const url = address.value;
    const media = element.value;
    if (media) for (const name of kElementEvents) media.removeEventListener(name, onEvent);
    releaseElement(media, () => {
      if (url.startsWith("blob:")) URL.revokeObjectURL(url);
    });
    element.value = null;
    address.value = "";
    blob = null;
    time.value = 0;
    duration.value = 0;
    state.value = next;
    if (next !== "failed") failure.value = null;
    if (holder.value === me) holder.value = null;
  }

  function fail(reason: PlaybackFailure) {
    failure.value = reason;
    release("failed");
  }

  async function failWith(code: number) {
    const refused = element.value;
    const copy = blob;
    const file = src.value;
    const looked = copy !== null ? looksDamaged(copy).catch(() => false) : addressLooksDamaged(file);
    const damaged = code === 3 || (code === 4 && (await looked));
    if (element.value !== refused) return;
    fail(damaged ? { kind: "damaged" } : { kind: "media", code });
  }

  async function play() {
    if (!src.value || state.value === "loading" || state.value === "starting") return;
    if (element.value) {
      await element.value.play().catch(() => undefined);
      return;
    }
    holder.value = me;
    failure.value = null;
    const stream = mediaStreamUrl(src.value);
    if (stream) {
      address.value = stream;
    } else {
      state.value = "loading";
      const controller = new AbortController();
      reading = controller;
      const read = await readMediaBlob(src.value, controller.signal);
      if (read === null || reading !== controller) return;
      reading = null;
      if (!("blob" in read)) return fail(read);
      blob = read.blob;
      address.value = URL.createObjectURL(read.blob);
    }
    const media = document.createElement(kind.value);
    for (const name of kElementEvents) media.addEventListener(name, onEvent);
    // Read with the page's origin, which the listener allows, so the frames
    // drawn into the page's canvas leave it readable.
    if (stream) media.crossOrigin = "anonymous";
    // "auto" has the window's player copy the whole file into a temporary
    // file of its own as it plays; a stream reads the ranges it plays.
    media.preload = "metadata";
    media.src = address.value;
    element.value = media;
    state.value = "starting";
    void media.play().catch(() => undefined);
  }

  function pause() {
    element.value?.pause();
  }

  function seek(to: number) {
    const media = element.value;
    if (!media || !Number.isFinite(to)) return;
    media.currentTime = to;
    time.value = to;
  }

  watch(holder, (current) => {
    if (current !== me && state.value !== "idle" && state.value !== "failed") release();
  });
  watch(src, () => release());
  onBeforeUnmount(() => release());

  return { state, failure, address, element, time, duration, play, pause, seek, release };
}

// Where the position slider goes for a key, as the accessibility guidelines'
// slider pattern has it for a player: ←/↓ and →/↑ 5 s back and on, PageDown
// and PageUp a tenth of the length, Home and End the two ends; null for a key
// the slider leaves alone.
export function sliderKeyTarget(key: string, time: number, duration: number): number | null {
  const clamp = (to: number) => Math.min(Math.max(to, 0), duration);
  switch (key) {
    case "ArrowLeft":
    case "ArrowDown":
      return clamp(time - 5);
    case "ArrowRight":
    case "ArrowUp":
      return clamp(time + 5);
    case "PageDown":
      return clamp(time - duration / 10);
    case "PageUp":
      return clamp(time + duration / 10);
    case "Home":
      return 0;
    case "End":
      return duration;
    default:
      return null;
  }
}

// The canvas size that shows a box of `width` × `height` CSS pixels sharply
// on this screen: the box times the device pixel ratio, never the film's own
// size (an 8K film in a 640-px box would otherwise hold 8K canvases).
export function canvasSizeFor(width: number, height: number, pixelRatio: number): { width: number; height: number } {
  const ratio = Number.isFinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1;
  return { width: Math.max(1, Math.round(width * ratio)), height: Math.max(1, Math.round(height * ratio)) };
}

// Where a picture of `pictureWidth` × `pictureHeight` is drawn to fit whole
// and centred in a canvas of `width` × `height` (bars on the long sides).
export function fittedRect(
  width: number,
  height: number,
  pictureWidth: number,
  pictureHeight: number,
): { x: number; y: number; width: number; height: number } {
  if (pictureWidth <= 0 || pictureHeight <= 0) return { x: 0, y: 0, width, height };
  const scale = Math.min(width / pictureWidth, height / pictureHeight);
  const drawnWidth = pictureWidth * scale;
  const drawnHeight = pictureHeight * scale;
  return { x: (width - drawnWidth) / 2, y: (height - drawnHeight) / 2, width: drawnWidth, height: drawnHeight };
}

// Draws `video`'s current frame fitted into `canvas`, sized to its box.
export function paintFrame(canvas: HTMLCanvasElement, video: HTMLVideoElement): void {
  const size = canvasSizeFor(canvas.clientWidth, canvas.clientHeight, window.devicePixelRatio);
  if (canvas.width !== size.width || canvas.height !== size.height) {
    canvas.width = size.width;
    canvas.height = size.height;
  }
  const context = canvas.getContext("2d");
  if (!context) return;
  const rect = fittedRect(canvas.width, canvas.height, video.videoWidth, video.videoHeight);
  context.fillStyle = "#000";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(video, rect.x, rect.y, rect.width, rect.height);
}

// Shows a film's first frame in `canvas` before anyone plays it: a player
// of its own streams the first frame and goes again. Only where the file can
// be streamed (a copy of a whole film for one picture would cost too much).
// Answers a function that gives it up.
export function showFirstFrame(src: string, canvas: HTMLCanvasElement, shown: () => void): () => void {
  const stream = mediaStreamUrl(src);
  if (!stream) return () => {};
  const video = document.createElement("video");
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    video.removeEventListener("loadeddata", drawn);
    video.removeEventListener("error", finish);
    releaseElement(video);
  };
  const drawn = () => {
    if (done) return;
    if (canvas.isConnected) {
      paintFrame(canvas, video);
      shown();
    }
    finish();
  };
  video.addEventListener("loadeddata", drawn);
  video.addEventListener("error", finish);
  video.crossOrigin = "anonymous";
  video.muted = true;
  video.preload = "metadata";
  video.src = stream;
  return finish;
}
