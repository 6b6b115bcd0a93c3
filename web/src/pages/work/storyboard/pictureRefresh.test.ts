// How often a picture reads the chapter again: the page's own picture command
// answers with the shot, which the page takes in; a picture made elsewhere is
// known from its job's end and reads the chapter once; jobs are told apart by
// their kind, not their title.
import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h, nextTick, ref } from "vue";
import type { MediaProgress } from "@/api/events";
import { createJobStore, jobStore, jobUpdate } from "@/stores/jobs";
import { createEndFollower, withShot, type Shot } from "../shared/chapterStrip";
import { useChapterStrip } from "../shared/useChapterStrip";
import { chapterBatchKey, createPictureAnswers, isPictureJob, pictureAnswers, shotsInWork } from "./pictureJobs";

const calls: string[] = [];
const shotRow = (id: number, status = "pending", image_path: string | null = null) =>
  ({ id, chapter_id: 5, project_id: 1, status, image_path }) as unknown as Shot;
let stored: Shot[] = [shotRow(1), shotRow(2)];

vi.mock("@/api/bridge", () => ({
  invoke: vi.fn(async (name: string) => {
    calls.push(name);
    if (name === "list_chapters") return [{ id: 5, title: "第一章" }];
    if (name === "list_storyboard_shots") return stored.map((s) => ({ ...s }));
    if (name === "chapter_artifact_summary") return { shots: stored.length };
    return [];
  }),
}));

const media = (taskId: number, shotId: number, phase: string, kind = "image"): MediaProgress =>
  ({ taskId, shotId, kind, phase, resultPath: "", error: "" }) as MediaProgress;
const flush = async () => {
  for (let i = 0; i < 5; i++) await nextTick();
  await new Promise((r) => setTimeout(r, 0));
};
const reloads = () => calls.filter((name) => name === "list_storyboard_shots").length;

afterEach(() => {
  calls.length = 0;
  stored = [shotRow(1), shotRow(2)];
  jobStore.jobs.clear();
});

describe("picture jobs", () => {
  it("are known by their kind, whatever their title", () => {
    const picture = jobUpdate("media://task-progress", media(1, 10, "running"))!;
    const clip = jobUpdate("media://task-progress", media(2, 10, "running", "video"))!;
    const batch = jobUpdate("storyboard://image-progress", { shotId: 11, index: 1, total: 2, phase: "start", ok: true, error: "" })!;
    expect([picture, clip, batch].map((job) => isPictureJob({ ...job, title: "x", updatedAt: 0, lastError: "" }))).toEqual([true, false, true]);
    jobStore.receive("media://task-progress", media(1, 10, "running"));
    jobStore.receive("media://task-progress", media(2, 12, "running", "video"));
    jobStore.receive("storyboard://image-progress", { shotId: 11, index: 1, total: 2, phase: "start", ok: true, error: "" });
    expect([...shotsInWork.value].sort()).toEqual([10, 11]);
  });

  it("that a command of the page answers for: those of its shot ending while it runs or still running when it answers", async () => {
    const store = createJobStore();
    const answers = createPictureAnswers(store);
    let answer: (value: string) => void = () => {};
    const asked = answers.shot(10, () => new Promise<string>((resolve) => (answer = resolve)));
    store.receive("media://task-progress", media(1, 10, "submit"));
    store.receive("media://task-progress", media(2, 11, "submit"));
    store.receive("media://task-progress", media(3, 10, "submit", "video"));
    const job = (key: string) => store.jobs.get(key)!;
    expect(answers.covers(job("media:1"))).toBe(true);
    expect(answers.covers(job("media:2"))).toBe(false);  // another shot
    expect(answers.covers(job("media:3"))).toBe(false);  // a clip, not a picture
    answer("shot");
    expect(await asked).toBe("shot");
    // Still running when the answer came: its end is the answer's too.
    store.receive("media://task-progress", media(1, 10, "done"));
    expect(answers.covers(job("media:1"))).toBe(true);
    // A picture of the shot made later, elsewhere, is not.
    store.receive("media://task-progress", media(4, 10, "done"));
    expect(answers.covers(job("media:4"))).toBe(false);

    // The batch answers for its own job, not for the pictures of its shots.
    let ended: () => void = () => {};
    const batch = answers.batch(() => new Promise<void>((resolve) => (ended = resolve)));
    store.receive("storyboard://image-progress", { shotId: 11, index: 1, total: 1, phase: "done", ok: true, error: "" });
    store.receive("media://task-progress", media(5, 11, "done"));
    expect(answers.covers(job(chapterBatchKey))).toBe(true);
    expect(answers.covers(job("media:5"))).toBe(false);
    ended();
    await batch;
  });
});

describe("the ends a chapter follows", () => {
  it("reads again once per new end of its shots' jobs, and never for one a command answers", () => {
    const store = createJobStore();
    const follow = createEndFollower((job) => job.key === "media:3");
    store.apply({ ...jobUpdate("media://task-progress", media(1, 10, "done"))! }, 1);
    expect(follow(store.jobs.values(), new Set([10]))).toBe(false);  // ended before: taken in
    store.apply({ ...jobUpdate("media://task-progress", media(2, 10, "running"))! }, 2);
    expect(follow(store.jobs.values(), new Set([10]))).toBe(false);  // running
    store.apply({ ...jobUpdate("media://task-progress", media(2, 10, "done"))! }, 3);
    expect(follow(store.jobs.values(), new Set([10]))).toBe(true);
    expect(follow(store.jobs.values(), new Set([10]))).toBe(false);  // the same end again
    store.apply({ ...jobUpdate("media://task-progress", media(3, 10, "done"))! }, 4);
    store.apply({ ...jobUpdate("media://task-progress", media(4, 99, "done"))! }, 5);
    expect(follow(store.jobs.values(), new Set([10]))).toBe(false);  // answered; another chapter's shot
    store.apply({ ...jobUpdate("media://task-progress", media(2, 10, "done"))! }, 6);
    expect(follow(store.jobs.values(), new Set([10]))).toBe(true);  // the same job ending anew
  });

  it("takes in an answered shot in its place, and only a shot it lists", () => {
    const list = [shotRow(1), shotRow(2)];
    expect(withShot(list, shotRow(2, "done", "a.png"))!.map((s) => s.status)).toEqual(["pending", "done"]);
    expect(list[1]!.status).toBe("pending");
    expect(withShot(list, shotRow(3))).toBeNull();
  });
});

describe("the storyboard's chapter strip", () => {
  function mountStrip() {
    let strip!: ReturnType<typeof useChapterStrip>;
    const Page = defineComponent(() => {
      strip = useChapterStrip(ref(1), "storyboard", pictureAnswers.covers);
      return () => h("div");
    });
    const wrapper = mount(Page);
    return { wrapper, strip: () => strip };
  }

  it("reads the chapter no more for a picture asked here, once for one made elsewhere or one that failed", async () => {
    const { wrapper, strip } = mountStrip();
    await flush();
    expect(strip().shots.value.map((s) => s.id)).toEqual([1, 2]);
    calls.length = 0;

    // Asked here: submit and done arrive before the answer, which the page takes in.
    let answer: (shot: Shot) => void = () => {};
    const asked = pictureAnswers.shot(1, () => new Promise<Shot>((resolve) => (answer = resolve)));
    jobStore.receive("media://task-progress", media(1, 1, "submit"));
    jobStore.receive("media://task-progress", media(1, 1, "done"));
    await flush();
    answer(shotRow(1, "done", "a.png"));
    strip().takeShot(await asked);
    await flush();
    expect(reloads()).toBe(0);
    expect(strip().shots.value[0]).toMatchObject({ status: "done", image_path: "a.png" });
    expect(strip().strip.value.pictures).toBe(1);

    // Made elsewhere: known only from its job's end.
    stored = [shotRow(1, "done", "a.png"), shotRow(2, "done", "b.png")];
    jobStore.receive("media://task-progress", media(2, 2, "submit"));
    await flush();
    jobStore.receive("media://task-progress", media(2, 2, "done"));
    await flush();
    expect(reloads()).toBe(1);
    expect(strip().strip.value.pictures).toBe(2);

    // Asked here and failed: the page reads the chapter once (ShotPictures asks for it).
    calls.length = 0;
    const failing = pictureAnswers.shot(2, async () => {
      jobStore.receive("media://task-progress", media(3, 2, "submit"));
      jobStore.receive("media://task-progress", { ...media(3, 2, "failed"), error: "供应商限流" });
      await flush();
      throw new Error("供应商限流");
    });
    await failing.catch(() => strip().refresh());
    await flush();
    expect(reloads()).toBe(1);
    wrapper.unmount();
  });
});
