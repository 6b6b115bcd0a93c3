// Runs the lint's no-hand-record-type rule alone over the whole page, after
// the build has written the generated catalogue it reads its names from (the
// lint proper sees only the files a change touches, and may run before the
// first build). Exits 1 and lists the places when a page keeps a hand copy.
import { ESLint } from "eslint";
import { generatedMembers } from "./record_names_rule.js";

// The page's own lint configuration (parsers, plugins), with only this rule.
const eslint = new ESLint({ ruleFilter: ({ ruleId }) => ruleId === "quarnelle/no-hand-record-type" });

// First the rule itself, on copies of a generated record: under another name
// and with its members reordered it is still refused; with a member narrowed
// to literals, or one member fewer, it is a type of the page's own.
const members = generatedMembers("McpAuditEntry");
if (members.length < 3) {
  console.error("check_record_names: the catalogue has no record McpAuditEntry to try the rule on");
  process.exit(1);
}
const probes = [
  { text: `export interface AuditRow {\n  ${[...members].reverse().join("\n  ")}\n}\n`, refused: true },
  { text: `export type AuditRow = {\n  ${members.join("\n  ")}\n};\n`, refused: true },
  { text: `export interface AuditRow {\n  ${members.slice(1).join("\n  ")}\n}\n`, refused: false },
  {
    text: `export interface AuditRow {\n  ${members.map((m) => m.replace(/: string;$/, ': "a" | "b";')).join("\n  ")}\n}\n`,
    refused: false,
  },
];
for (const probe of probes) {
  const [result] = await eslint.lintText(probe.text, { filePath: "src/record_names_probe.ts" });
  if ((result.errorCount > 0) !== probe.refused) {
    console.error(`check_record_names: the rule ${probe.refused ? "let pass" : "refused"}:\n${probe.text}`);
    process.exit(1);
  }
}
const results = await eslint.lintFiles(["src/**/*.ts", "src/**/*.vue"]);
const formatter = await eslint.loadFormatter("stylish");
const text = await formatter.format(results);
if (text) process.stdout.write(text);
process.exit(results.some((r) => r.errorCount > 0) ? 1 : 0);
