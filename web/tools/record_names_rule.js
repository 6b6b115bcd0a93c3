// An ESLint rule: the page takes its record types from the generated
// catalogue, so a type declared by hand under the name of a generated record
// (an interface, or an alias not made from that record) is refused, and so is
// one under another name with the same members as a generated record (its
// shape: the member names, which may be left out, and the kinds of their
// types). Such a copy drifts: it loses members the core adds, and casts grow
// around it.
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

// The kinds a member's type text admits: its top-level union parts, each
// as a primitive word, "literal" (a string literal: a narrowed text is not a
// copy of a plain one), "array" or "other" (a named or nested type).
function typeKinds(text) {
  let whole = text.trim();
  while (whole.startsWith("(") && whole.endsWith(")")) whole = whole.slice(1, -1).trim();
  const parts = [];
  let depth = 0;
  let part = "";
  for (const ch of whole) {
    if ("<[({".includes(ch)) depth++;
    if (">])}".includes(ch)) depth--;
    if (ch === "|" && depth === 0) {
      parts.push(part);
      part = "";
    } else {
      part += ch;
    }
  }
  parts.push(part);
  const kind = (raw) => {
    const t = raw.trim();
    if (["string", "number", "boolean", "null", "undefined"].includes(t)) return t;
    if (/^(".*"|'.*')$/.test(t)) return "literal";
    if (/^-?\d/.test(t)) return "number";
    if (t.endsWith("[]") || t.startsWith("Array<") || t.startsWith("ReadonlyArray<")) return "array";
    return "other";
  };
  return [...new Set(parts.map(kind))].sort().join("|");
}

// A member as the shape compares it: its name, whether it may be left out,
// and the kinds of its type.
const memberKey = (name, optional, typeText) => `${name}${optional ? "?" : ""}:${typeKinds(typeText)}`;

// Each generated record's name and the sorted keys of its members; and the
// members as written, for the rule's own check (check_record_names.mjs).
let records = null;
const memberTexts = new Map();
function generatedRecords() {
  if (records) return records;
  records = new Map();
  if (!existsSync(catalogue)) return records;
  const text = readFileSync(catalogue, "utf8");
  for (const table of tables) {
    const start = text.indexOf(`export interface ${table} {\n`);
    if (start < 0) continue;
    const end = text.indexOf("\n}\n", start);
    const body = text.slice(start, end);
    const heads = [...body.matchAll(/^ {2}(\w+): /gm)];
    heads.forEach((head, i) => {
      const own = body.slice(head.index, i + 1 < heads.length ? heads[i + 1].index : body.length);
      const lines = [...own.matchAll(/^ {4}(\w+)(\??): (.*);$/gm)];
      if (records.has(head[1])) return;
      records.set(head[1], lines.map((m) => memberKey(m[1], m[2] === "?", m[3])).sort());
      memberTexts.set(head[1], lines.map((m) => m[0].trim()));
    });
  }
  return records;
}

// The generated record whose members are exactly these (at least two), if any.
function recordOfShape(members) {
  if (members.length < 2) return null;
  const key = [...members].sort().join(",");
  for (const [name, own] of generatedRecords()) if (own.join(",") === key) return name;
  return null;
}

// The member keys of an interface or of an alias of an object type literal;
// null when it holds anything but named properties (an index signature, a
// method) or extends another type.
function memberKeys(node, sourceCode) {
  const body =
    node.type === "TSInterfaceDeclaration"
      ? node.extends?.length
        ? null
        : node.body.body
      : node.typeAnnotation?.type === "TSTypeLiteral"
        ? node.typeAnnotation.members
        : null;
  if (!body) return null;
  const keys = [];
  for (const member of body) {
    if (member.type !== "TSPropertySignature" || member.key?.type !== "Identifier" || !member.typeAnnotation) return null;
    keys.push(memberKey(member.key.name, member.optional, sourceCode.getText(member.typeAnnotation.typeAnnotation)));
  }
  return keys;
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

// The members of a generated record as the catalogue writes them.
export function generatedMembers(name) {
  generatedRecords();
  return memberTexts.get(name) ?? [];
}

export default {
  rules: {
    "no-hand-record-type": {
      meta: {
        type: "problem",
        docs: { description: "record types come from the generated catalogue" },
        messages: {
          copy: 'the core has a record "{{name}}": use RecordTypes["{{name}}"] from @/api/generated/catalogue, or name this type otherwise',
          shape:
            'this type has the members of the core\'s record "{{name}}": use RecordTypes["{{name}}"] (or ArgumentRecordTypes) from @/api/generated/catalogue',
        },
        schema: [],
      },
      create(context) {
        const report = (node) => {
          if (generatedRecords().has(node.id.name)) {
            context.report({ node: node.id, messageId: "copy", data: { name: node.id.name } });
            return;
          }
          const members = memberKeys(node, context.sourceCode ?? context.getSourceCode());
          const record = members && recordOfShape(members);
          if (record) context.report({ node: node.id, messageId: "shape", data: { name: record } });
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
