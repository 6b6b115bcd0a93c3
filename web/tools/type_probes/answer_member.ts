// A misspelt member inside a record nested in an answer.
import { invoke } from "@/api/bridge";

export async function firstSeverity() {
  const report = await invoke("check_compliance", { scope: { kind: "project", project_id: 1 } });
  return report.findings[0]?.severty; // probe: TS2339 TS2551
}
