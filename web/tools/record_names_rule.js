// An ESLint rule: the page takes its record types from the generated
// catalogue, so a type declared by hand under the name of a generated record
// (an interface, or an alias not made from that record) is refused. Such a
// copy drifts: it loses members the core adds, and casts grow around it.
// `type Product = RecordTypes["Product"]` (or ArgumentRecordTypes), or a type
// made from it, is the form a page may give the name.
//
// The names are read from src/api/generated/catalogue.ts, which the build
// writes; before the first build there is no catalogue, and the rule has no
// names to refuse (the test `web_record_names` runs it after the build).
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const catalogue = join(dirname(fileURLToPath(import.meta.url)), "../src/api/generated/catalogue.ts");
const tables = ["RecordTypes", "ArgumentRecordTypes"];

let names = null;
function recordNames() {
  if (names) return names;
  names = new Set();
  if (!existsSync(catalogue)) return names;
  const text = readFileSync(catalogue, "utf8");
  for (const table of tables) {
    const start = text.indexOf(`export interface ${table} {\n`);
    if (start < 0) continue;
    const end = text.indexOf("\n}\n", start);
    for (const match of text.slice(start, end).matchAll(/^ {2}(\w+): /gm)) names.add(match[1]);
  }
  return names;
}

// Whether the type is, or is made from, `RecordTypes["Name"]` or
// `ArgumentRecordTypes["Name"]` of its own name (a narrowed member, say:
// `Omit<RecordTypes["X"], "kind"> & { kind: "a" | "b" }`).
function madeFromItsRecord(node) {
  const name = node.id.name;
  const visit = (type) => {
    if (!type || typeof type !== "object") return false;
    if (
      type.type === "TSIndexedAccessType" &&
      type.objectType?.type === "TSTypeReference" &&
      tables.includes(type.objectType.typeName?.name) &&
      type.indexType?.type === "TSLiteralType" &&
      type.indexType.literal.value === name
    ) {
      return true;
    }
    return Object.entries(type).some(([key, value]) => key !== "parent" && (Array.isArray(value) ? value.some(visit) : visit(value)));
  };
  return visit(node.typeAnnotation);
}

export default {
  rules: {
    "no-hand-record-type": {
      meta: {
        type: "problem",
        docs: { description: "record types come from the generated catalogue" },
        messages: {
          copy: 'the core has a record "{{name}}": use RecordTypes["{{name}}"] from @/api/generated/catalogue, or name this type otherwise',
        },
        schema: [],
      },
      create(context) {
        const report = (node) => {
          if (recordNames().has(node.id.name)) context.report({ node: node.id, messageId: "copy", data: { name: node.id.name } });
        };
        return {
          TSInterfaceDeclaration: report,
          TSTypeAliasDeclaration(node) {
            if (!madeFromItsRecord(node)) report(node);
          },
        };
      },
    },
  },
};
