// Runs the lint's no-hand-record-type rule alone over the whole page, after
// the build has written the generated catalogue it reads its names from (the
// lint proper sees only the files a change touches, and may run before the
// first build). Exits 1 and lists the places when a page keeps a hand copy.
import { ESLint } from "eslint";

// The page's own lint configuration (parsers, plugins), with only this rule.
const eslint = new ESLint({ ruleFilter: ({ ruleId }) => ruleId === "quarnelle/no-hand-record-type" });
const results = await eslint.lintFiles(["src/**/*.ts", "src/**/*.vue"]);
const formatter = await eslint.loadFormatter("stylish");
const text = await formatter.format(results);
if (text) process.stdout.write(text);
process.exit(results.some((r) => r.errorCount > 0) ? 1 : 0);
