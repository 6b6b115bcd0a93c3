// Build tool: writes the front end's typed command catalogue from the command
// registry itself: every command's mode, its argument keys with their types,
// its answer's type, and the records it answers: their members from each
// record's field table, which its JSON forms are written from (for a record
// without one, the member names and JSON types of a default-made value).
// The records it takes are typed apart, from what their tables read: the
// input-only members too, and those a call may leave out as optional.
// Then the events the page hears and their payload types (event_table.h).
// Also writes the rules the page takes from the core's tables (page_rules.h).
//   command_catalogue <catalogue.ts> <rules.ts>
// A file is only rewritten when its text changes, so the page is not rebuilt
// for nothing.

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "commands/event_table.h"
#include "page_rules.h"

namespace {

using quarnelle::CommandSignature;
using quarnelle::RecordSample;
using quarnelle::RecordUse;

std::string ts_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// A TypeScript property name: bare when it is an identifier.
std::string property(std::string_view name) {
  bool identifier = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name) {
    identifier = identifier &&
                 ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$');
  }
  return identifier ? std::string(name) : ts_string(name);
}

class Catalogue {
 public:
  // The TypeScript type of a kind text (command_signature.h), as answered or
  // as taken.
  std::string type_of(std::string_view kind, RecordUse use = RecordUse::answer) {
    auto inner = [&](std::string_view prefix) { return kind.substr(prefix.size(), kind.size() - prefix.size() - 1); };
    if (kind == "integer" || kind == "number") return "number";
    if (kind == "text") return "string";
    if (kind == "flag") return "boolean";
    if (kind == "null") return "null";
    if (kind == "json") return "JsonValue";
    if (kind.starts_with("optional<")) return "(" + type_of(inner("optional<"), use) + " | null)";
    if (kind.starts_with("list<")) return type_of(inner("list<"), use) + "[]";
    if (kind.starts_with("map<")) return "Record<string, " + type_of(inner("map<"), use) + ">";
    if (kind.starts_with("oneof<")) {
      // The alternatives are split at the commas outside any inner brackets.
      const std::string_view alternatives = inner("oneof<");
      std::string out;
      int depth = 0;
      std::size_t start = 0;
      for (std::size_t i = 0; i <= alternatives.size(); ++i) {
        if (i == alternatives.size() || (alternatives[i] == ',' && depth == 0)) {
          out += (out.empty() ? "(" : " | ") + type_of(alternatives.substr(start, i - start), use);
          start = i + 1;
        } else if (alternatives[i] == '<') {
          ++depth;
        } else if (alternatives[i] == '>') {
          --depth;
        }
      }
      return out + ")";
    }
    if (kind.starts_with("record:")) {
      const std::string name(kind.substr(7));
      const auto& records = use == RecordUse::argument ? argument_records_ : records_;
      if (!records.contains(name)) return "Loose";
      return (use == RecordUse::argument ? "ArgumentRecordTypes[" : "RecordTypes[") + ts_string(name) + "]";
    }
    return "JsonValue";
  }

  void add_records(const std::vector<RecordSample>& samples) {
    for (const auto& sample : samples) {
      auto& records = sample.use == RecordUse::argument ? argument_records_ : records_;
      if (!sample.members.empty() || !sample.variants.empty() || sample.json.is_object()) {
        records.try_emplace(sample.name, sample);
      }
    }
  }

  std::string record_types() {
    std::ostringstream out;
    out << "export interface RecordTypes {\n";
    for (const auto& [name, sample] : records_) {
      out << "  " << property(name) << ": "
          << (sample.members.empty() && sample.variants.empty() ? shape(sample.json, 2) : members_of(sample)) << ";\n";
    }
    out << "}\n\n"
        << "// The records the commands take, as their field tables read them.\n"
        << "export interface ArgumentRecordTypes {\n";
    for (const auto& [name, sample] : argument_records_) {
      const std::string members = members_of(sample);
      out << "  " << property(name) << (members.starts_with('\n') ? ":" : ": ") << members << ";\n";
    }
    out << "}\n";
    return out.str();
  }

 private:
  // The type of a sample value. A null member or an empty list says nothing of
  // what it holds when filled, so those stay open.
  static std::string shape(const nlohmann::ordered_json& json, int indent) {
    switch (json.type()) {
      case nlohmann::json::value_t::boolean: return "boolean";
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float: return "number";
      case nlohmann::json::value_t::string: return "string";
      case nlohmann::json::value_t::array: return json.empty() ? "any[]" : shape(json.front(), indent) + "[]";
      case nlohmann::json::value_t::object: {
        if (json.empty()) return "Loose";
        std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
        std::string text = "{\n";
        for (const auto& [key, value] : json.items())
          text += pad + property(key) + ": " + shape(value, indent + 2) + ";\n";
        return text + std::string(static_cast<std::size_t>(indent), ' ') + "}";
      }
      default: return "any";
    }
  }

  // A record's type from its field table, or the union of its variants.
  std::string members_of(const RecordSample& sample) {
    if (!sample.variants.empty()) {
      std::string text;
      for (const auto& variant : sample.variants) {
        text += "\n    | { " + property(sample.tag_key) + ": " + ts_string(variant.tag) + ";";
        for (const auto& member : variant.members) {
          text += " " + property(member.key) + (member.may_be_left_out ? "?: " : ": ") +
                  type_of(member.kind, sample.use) + ";";
        }
        text += " }";
      }
      return text;
    }
    std::string text = "{\n";
    for (const auto& member : sample.members) {
      // A member an answer leaves out when absent is never null: its type is
      // what it holds. An argument's optional member may be null as well.
      std::string_view kind = member.kind;
      if (sample.use == RecordUse::answer && member.may_be_left_out && kind.starts_with("optional<")) {
        kind = kind.substr(9, kind.size() - 10);
      }
      text +=
          "    " + property(member.key) + (member.may_be_left_out ? "?: " : ": ") + type_of(kind, sample.use) + ";\n";
    }
    return text + "  }";
  }

  std::map<std::string, RecordSample> records_;
  std::map<std::string, RecordSample> argument_records_;
};

std::string catalogue_text() {
  const auto& registry = quarnelle::command_registry();
  const auto table = quarnelle::command_table();
  Catalogue catalogue;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (const CommandSignature* signature = registry.signature_at(i)) {
      catalogue.add_records(signature->result_records);
      catalogue.add_records(signature->argument_records);
    }
  }

  // The events the page hears, each with its payload's records.
  std::vector<RecordSample> payloads;
  std::vector<std::pair<std::string_view, std::string>> events;
  for (const quarnelle::EventSpec& event : quarnelle::event_table())
    events.emplace_back(event.name, event.describe_payload(&payloads));
  catalogue.add_records(payloads);

  std::ostringstream modes, args, results;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& spec = table[i];
    const std::string name = property(spec.name);
    modes << "  " << name << ": " << (spec.mode == quarnelle::CommandMode::sync ? "\"sync\"" : "\"async\"") << ",\n";
    const CommandSignature* signature = registry.signature_at(i);
    if (signature == nullptr) {
      args << "  " << name << ": Loose;\n";
      results << "  " << name << ": any;\n";
      continue;
    }
    args << "  " << name << ": {";
    for (const auto& argument : signature->arguments) {
      args << " " << property(argument.key) << (argument.optional ? "?: " : ": ")
           << catalogue.type_of(argument.kind, RecordUse::argument) << (argument.optional ? " | null" : "") << ";";
    }
    args << (signature->arguments.empty() ? "};\n" : " };\n");
    results << "  " << name << ": " << catalogue.type_of(signature->result_kind) << ";\n";
  }

  std::ostringstream out;
  out << "// Generated from the command registry by web/tools/command_catalogue.cpp; do not edit.\n"
      << "/* eslint-disable */\n"
      << "export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };\n"
      << "// A record the catalogue cannot describe member by member.\n"
      << "export type Loose = { [key: string]: any };\n\n"
      << catalogue.record_types() << "\n"
      << "export const commandModes = {\n"
      << modes.str() << "} as const;\n\n"
      << "export type CommandName = keyof typeof commandModes;\n\n"
      << "export interface CommandArgs {\n"
      << args.str() << "}\n\n"
      << "export interface CommandResults {\n"
      << results.str() << "}\n\n";
  out << "export interface EventPayloads {\n";
  for (const auto& [name, kind] : events) out << "  " << ts_string(name) << ": " << catalogue.type_of(kind) << ";\n";
  out << "}\n\n"
      << "export const eventNames = [\n";
  for (const auto& [name, kind] : events) out << "  " << ts_string(name) << ",\n";
  out << "] as const;\n";
  return out.str();
}

bool write_if_changed(const char* path, const std::string& text) {
  {
    std::ifstream existing(path, std::ios::binary);
    std::stringstream current;
    current << existing.rdbuf();
    if (existing && current.str() == text) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: command_catalogue <catalogue.ts> <rules.ts>\n");
    return 2;
  }
  const bool written =
      write_if_changed(argv[1], catalogue_text()) && write_if_changed(argv[2], quarnelle::tools::page_rules_text());
  return written ? 0 : 1;
}
