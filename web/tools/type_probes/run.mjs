// Type probes: small files beside the page's sources, each with lines marked
// `probe: TSxxxx ...` that the page's type check must refuse with one of the
// codes named. They are checked together with the whole page (their own
// tsconfig extends the page's), so an error anywhere else, or a marked line
// that passes, fails the run: a probe only counts when it fails for its own
// reason.
//   node tools/type_probes/run.mjs      (from web/)
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, "../..");
const marker = /probe:((?:\s+TS\d+)+)/;

const probes = [];
for (const name of readdirSync(here).sort()) {
  if (!/\.(ts|vue)$/.test(name)) continue;
  const path = join(here, name);
  readFileSync(path, "utf8")
    .split("\n")
    .forEach((text, index) => {
      const found = marker.exec(text);
      if (found) probes.push({ file: relative(web, path), line: index + 1, codes: found[1].trim().split(/\s+/), text: text.trim() });
    });
}

const checker = spawnSync(join(web, "node_modules/.bin/vue-tsc"), ["--noEmit", "-p", relative(web, join(here, "tsconfig.json"))], {
  cwd: web,
  encoding: "utf8",
});
if (checker.error) throw checker.error;
const errors = [];
for (const text of `${checker.stdout}\n${checker.stderr}`.split("\n")) {
  const found = /^(.+?)\((\d+),\d+\): error (TS\d+):/.exec(text);
  if (found) errors.push({ file: found[1], line: Number(found[2]), code: found[3], text });
}

let passed = 0;
let failed = 0;
for (const probe of probes) {
  const hit = errors.find((e) => e.file === probe.file && e.line === probe.line && probe.codes.includes(e.code));
  if (hit) {
    passed += 1;
    console.log(`refused as it should: ${probe.file}:${probe.line} (${hit.code})`);
  } else {
    failed += 1;
    console.log(`NOT refused with ${probe.codes.join(" or ")}: ${probe.file}:${probe.line}  ${probe.text}`);
  }
}
const claimed = (e) => probes.some((p) => p.file === e.file && p.line === e.line);
for (const error of errors.filter((e) => !claimed(e))) {
  failed += 1;
  console.log(`unexpected: ${error.text}`);
}
if (probes.length === 0) {
  failed += 1;
  console.log("no probe found");
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
