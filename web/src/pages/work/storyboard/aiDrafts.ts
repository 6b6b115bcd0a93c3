// AI storyboard runs, kept per chapter outside the page so that a run goes on
// and its drafts wait for review when the person switches pages meanwhile.
import { reactive } from "vue";
import { invoke } from "@/api/bridge";
import type { ArgumentRecordTypes } from "@/api/generated/catalogue";
import type { ShotDraft } from "./storyboard";

export interface AiRun {
  running: boolean;
  drafts: ShotDraft[] | null;
  error: unknown;
}

export const aiRuns = reactive(new Map<number, AiRun>());

export function aiRunOf(chapterId: number): AiRun {
  if (!aiRuns.has(chapterId)) aiRuns.set(chapterId, { running: false, drafts: null, error: null });
  return aiRuns.get(chapterId)!;
}

export async function startAiStoryboard(projectId: number, chapterId: number, instruction: string, durationSecs: number | null) {
  const run = aiRunOf(chapterId);
  if (run.running) return;
  run.running = true;
  run.error = null;
  run.drafts = null;
  const request: ArgumentRecordTypes["StoryboardGenRequest"] = { project_id: projectId, chapter_id: chapterId };
  if (instruction.trim() !== "") request.instruction = instruction.trim();
  if (durationSecs !== null && durationSecs > 0) request.duration_secs = Math.round(durationSecs);
  try {
    run.drafts = await invoke("ai_generate_storyboard", { request });
  } catch (failure) {
    run.error = failure;
  } finally {
    run.running = false;
  }
}
