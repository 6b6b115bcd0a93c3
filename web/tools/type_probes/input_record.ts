// A misspelt member inside a record the page sends.
import { invoke } from "@/api/bridge";

export const created = invoke("create_chapter", {
  input: { project_id: 1, title: "第一章", contnet: "正文" }, // probe: TS2353 TS2561
});
