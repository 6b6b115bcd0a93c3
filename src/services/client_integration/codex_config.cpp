#include "services/client_integration/codex_config.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "services/client_integration/toml_statements.h"
#include "shared/unicode.h"

namespace quarnelle::client_integration {

namespace {

using Path = std::vector<std::string>;
using Kind = TomlStatement::Kind;

const Path kServers = {"mcp_servers"};
const Path kEntry = {"mcp_servers", kEntryName};
const Path kEnv = {"mcp_servers", kEntryName, "env"};
constexpr const char* kRemovedKeys[] = {"url", "bearer_token", "bearer_token_env_var",
                                        "http_headers", "env_http_headers", "args"};

Result<toml::table> parse_toml(const std::string& text) {
  if (is_blank(text)) return toml::table{};
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    std::ostringstream why;
    why << error.description() << " (line " << error.source().begin.line << ", column "
        << error.source().begin.column << ")";
    return fail(AppError::custom(fmt::format("解析 Codex config.toml 失败：{}", why.str())));
  }
}

// One edit of the text: [begin, end) becomes `replacement`.
struct TextEdit {
  std::size_t begin;
  std::size_t end;
  std::string replacement;
};

std::string apply_edits(const std::string& text, std::vector<TextEdit> edits) {
  // Edits apply in text order; at one place an insertion comes before a
  // removal, and insertions keep the order in which they were made (a
  // section's first key and a section appended after it both land at the
  // end of a file that ends with that section's header).
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  // Removals with only blank lines between them become one, and a removal
  // that reaches the end of the text takes the blank lines before it along,
  // so that removing an appended block gives the text back.
  std::vector<TextEdit> joined;
  for (TextEdit& edit : edits) {
    if (!joined.empty() && joined.back().replacement.empty() && edit.replacement.empty() &&
        joined.back().end <= edit.begin &&
        text.find_first_not_of(" \t\r\n", joined.back().end) >= edit.begin) {
      joined.back().end = std::max(joined.back().end, edit.end);
      continue;
    }
    joined.push_back(std::move(edit));
  }
  for (TextEdit& edit : joined) {
    if (!edit.replacement.empty() || edit.end != text.size()) continue;
    while (edit.begin >= 2 && text[edit.begin - 1] == '\n' && text[edit.begin - 2] == '\n') --edit.begin;
  }
  std::string out;
  std::size_t copied = 0;
  for (const TextEdit& edit : joined) {
    const std::size_t begin = std::max(edit.begin, copied);
    out.append(text, copied, begin - copied);
    out += edit.replacement;
    copied = std::max(copied, edit.end);
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string render_value(const toml::node& node);

std::string render_inline_table(const toml::table& table) {
  if (table.empty()) return "{}";
  std::string out = "{ ";
  bool first = true;
  for (const auto& [key, value] : table) {
    if (!first) out += ", ";
    first = false;
    out += toml_key(key.str()) + " = " + render_value(value);
  }
  return out + " }";
}

std::string render_value(const toml::node& node) {
  if (const auto* text = node.as_string()) return toml_quoted(text->get());
  if (const auto* table = node.as_table()) return render_inline_table(*table);
  if (const auto* array = node.as_array()) {
    std::string out = "[";
    bool first = true;
    for (const auto& element : *array) {
      if (!first) out += ", ";
      first = false;
      out += render_value(element);
    }
    return out + "]";
  }
  std::ostringstream out;
  out << toml::toml_formatter{node};
  return out.str();
}

std::string dotted(const Path& path) {
  std::string out;
  for (const auto& part : path) out += (out.empty() ? "" : ".") + toml_key(part);
  return out;
}

// The table at `path` as standard sections: its plain keys under its header,
// then each sub-table (that is not inline) as its own section.
// The table at `path` as standard sections: its plain keys under its header
// ("command" first, the two variables of the entry last and in their order),
// then each sub-table (that is not inline) as its own section.
std::string render_sections(const Path& path, const toml::table& table) {
  static const std::vector<std::string> kFirst = {"command"};
  static const std::vector<std::string> kLast = {"QUARNELLE_TOKEN", "QUARNELLE_RPC_ENDPOINT"};
  std::vector<std::string> keys;
  for (const std::string& key : kFirst)
    if (table.contains(key)) keys.push_back(key);
  for (const auto& [key, value] : table) {
    std::string name(key.str());
    if (std::find(kFirst.begin(), kFirst.end(), name) == kFirst.end() &&
        std::find(kLast.begin(), kLast.end(), name) == kLast.end())
      keys.push_back(name);
  }
  for (const std::string& key : kLast)
    if (table.contains(key)) keys.push_back(key);

  std::string out = "[" + dotted(path) + "]\n";
  std::vector<std::pair<std::string, const toml::table*>> subtables;
  for (const std::string& key : keys) {
    const toml::node& value = *table.get(key);
    const auto* sub = value.as_table();
    if (sub && !sub->is_inline()) {
      subtables.emplace_back(key, sub);
      continue;
    }
    out += toml_key(key) + " = " + render_value(value) + "\n";
  }
  for (const auto& [key, sub] : subtables) {
    Path sub_path = path;
    sub_path.push_back(key);
    out += "\n" + render_sections(sub_path, *sub);
  }
  return out;
}

// Text appended at the end of `text`, after a blank line.
TextEdit append_block(const std::string& text, const std::string& block) {
  std::string prefix;
  if (!text.empty() && text.back() != '\n') prefix += "\n";
  if (!is_blank(text)) prefix += "\n";
  return TextEdit{text.size(), text.size(), prefix + block};
}

// Edits that remove every statement defining something at or below `prefix`:
// key/value pairs on such a path, and headers on such a path with the pairs
// and comments of their section (trailing comments and blank lines before
// the next header stay with that header).
std::vector<TextEdit> remove_subtree(const std::vector<TomlStatement>& statements, const Path& prefix) {
  std::vector<TextEdit> edits;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const TomlStatement& s = statements[i];
    if (s.kind == Kind::KeyValue && toml_path_starts_with(s.path, prefix)) {
      // Pairs inside a removed section are removed with it below.
      edits.push_back({s.begin, s.end, ""});
    } else if (s.kind == Kind::Header && toml_path_starts_with(s.path, prefix)) {
      std::size_t last = i;
      std::size_t j = i + 1;
      for (; j < statements.size() && statements[j].kind != Kind::Header; ++j)
        if (statements[j].kind == Kind::KeyValue) last = j;
      edits.push_back({s.begin, statements[last].end, ""});
      i = last;
    }
  }
  // Drop pair edits that lie inside a section edit.
  std::vector<TextEdit> merged;
  for (const TextEdit& edit : edits) {
    bool inside = std::any_of(edits.begin(), edits.end(), [&](const TextEdit& other) {
      return &other != &edit && other.begin <= edit.begin && edit.end <= other.end &&
             (other.end - other.begin) > (edit.end - edit.begin);
    });
    if (!inside) merged.push_back(edit);
  }
  return merged;
}

const TomlStatement* find_statement(const std::vector<TomlStatement>& statements, Kind kind, const Path& path) {
  for (const TomlStatement& s : statements)
    if (s.kind == kind && s.path == path && !s.array_header) return &s;
  return nullptr;
}

// The entry as it should be after the edit.
toml::table edited_entry(const toml::table* current, const CodexEntry& entry) {
  toml::table result = current ? *current : toml::table{};
  result.is_inline(false);
  for (const char* key : kRemovedKeys) result.erase(key);
  result.insert_or_assign("command", entry.command);
  toml::table env;
  if (const auto* existing = result["env"].as_table()) env = *existing;
  env.insert_or_assign("QUARNELLE_TOKEN", entry.token);
  env.insert_or_assign("QUARNELLE_RPC_ENDPOINT", entry.endpoint);
  result.insert_or_assign("env", std::move(env));
  return result;
}

std::string entry_line(std::string_view key, std::string_view value) {
  return std::string(key) + " = " + toml_quoted(value) + "\n";
}

// `line` put right after `statement`, on a line of its own also when the
// statement ends the text without a line break.
TextEdit insert_after(const std::string& text, const TomlStatement& statement, std::string line) {
  if (statement.end == 0 || text[statement.end - 1] != '\n') line.insert(0, "\n");
  return {statement.end, statement.end, std::move(line)};
}

// Targeted edits for an entry written under its own [mcp_servers.quarnelle]
// header with `env` absent, under its own header, or inline. None when the
// entry is laid out otherwise.
std::optional<std::vector<TextEdit>> targeted_edits(const std::string& text,
                                                    const std::vector<TomlStatement>& statements,
                                                    const toml::table& current, const CodexEntry& entry) {
  const TomlStatement* header = find_statement(statements, Kind::Header, kEntry);
  if (!header) return std::nullopt;
  std::vector<TextEdit> edits;
  for (const char* key : kRemovedKeys) {
    auto removed = remove_subtree(statements, Path{"mcp_servers", kEntryName, key});
    edits.insert(edits.end(), removed.begin(), removed.end());
  }
  if (const TomlStatement* command = find_statement(statements, Kind::KeyValue, Path{"mcp_servers", kEntryName,
                                                                                      "command"})) {
    edits.push_back({command->begin, command->end, entry_line("command", entry.command)});
  } else {
    edits.push_back(insert_after(text, *header, entry_line("command", entry.command)));
  }

  const toml::node* env = current.get("env");
  const std::pair<const char*, const std::string*> variables[] = {{"QUARNELLE_TOKEN", &entry.token},
                                                                  {"QUARNELLE_RPC_ENDPOINT", &entry.endpoint}};
  if (!env) {
    std::string block = "[" + dotted(kEnv) + "]\n";
    for (const auto& [key, value] : variables) block += entry_line(key, *value);
    edits.push_back(append_block(text, block));
  } else if (const TomlStatement* env_header = find_statement(statements, Kind::Header, kEnv)) {
    std::string missing;
    for (const auto& [key, value] : variables) {
      Path path = kEnv;
      path.emplace_back(key);
      if (const TomlStatement* pair = find_statement(statements, Kind::KeyValue, path))
        edits.push_back({pair->begin, pair->end, entry_line(key, *value)});
      else
        missing += entry_line(key, *value);
    }
    if (!missing.empty()) edits.push_back(insert_after(text, *env_header, std::move(missing)));
  } else if (env->as_table() && env->as_table()->is_inline()) {
    const TomlStatement* pair = find_statement(statements, Kind::KeyValue, kEnv);
    if (!pair) return std::nullopt;
    toml::table updated = *env->as_table();
    for (const auto& [key, value] : variables) updated.insert_or_assign(key, *value);
    edits.push_back({pair->begin, pair->end, "env = " + render_inline_table(updated) + "\n"});
  } else {
    return std::nullopt;
  }
  return edits;
}

Result<std::string> checked(std::string text) {
  QN_CHECK(check_codex_text(text));
  return text;
}

// The edited text, once the parser reads the entry back as it was written:
// the command, both variables, none of the removed keys. Text edits on a
// layout the editor did not foresee could parse yet put a key into another
// table; such an edit is refused and the file left as it was.
Result<std::string> checked_entry(std::string text, const std::string& file_label, const CodexEntry& entry) {
  QN_TRY(toml::table root, parse_toml(text));
  const toml::table* written = root["mcp_servers"][kEntryName].as_table();
  const toml::table* env = written ? (*written)["env"].as_table() : nullptr;
  bool holds = env && (*written)["command"].value<std::string>() == entry.command &&
               (*env)["QUARNELLE_TOKEN"].value<std::string>() == entry.token &&
               (*env)["QUARNELLE_RPC_ENDPOINT"].value<std::string>() == entry.endpoint;
  for (const char* key : kRemovedKeys) holds = holds && !written->contains(key);
  if (!holds) return fail(config_shape_error(file_label, fmt::format("「mcp_servers.{}」", kEntryName)));
  return text;
}

}  // namespace

AppError config_shape_error(const std::string& path, const std::string& item) {
  return AppError::custom(fmt::format(
      "{} 里的{}格式不对（应为对象 / 表）。为免覆盖你原来的内容，Quarnelle 没有写入；请先手动改正这个文件", path, item));
}

Status check_codex_text(const std::string& text) {
  QN_CHECK(parse_toml(text));
  return {};
}

Result<std::string> write_codex_entry(const std::string& text, const std::string& file_label,
                                      const CodexEntry& entry) {
  QN_TRY(toml::table root, parse_toml(text));
  const toml::node* servers = root.get("mcp_servers");
  if (servers && !servers->is_table()) return fail(config_shape_error(file_label, "「mcp_servers」"));
  const toml::node* current = servers ? servers->as_table()->get(kEntryName) : nullptr;
  if (current && !current->is_table())
    return fail(config_shape_error(file_label, fmt::format("「mcp_servers.{}」", kEntryName)));
  const toml::node* env = current ? current->as_table()->get("env") : nullptr;
  if (env && !env->is_table())
    return fail(config_shape_error(file_label, fmt::format("「mcp_servers.{}.env」", kEntryName)));

  const auto statements = scan_toml_statements(text);
  const toml::table wanted = edited_entry(current ? current->as_table() : nullptr, entry);

  // An inline mcp_servers can only be rewritten as a whole.
  if (servers && servers->as_table()->is_inline()) {
    const TomlStatement* pair = find_statement(statements, Kind::KeyValue, kServers);
    if (!pair) return fail(config_shape_error(file_label, "「mcp_servers」"));
    toml::table updated = *servers->as_table();
    toml::table inline_entry = wanted;
    inline_entry.is_inline(true);
    updated.insert_or_assign(kEntryName, std::move(inline_entry));
    return checked_entry(
        apply_edits(text, {{pair->begin, pair->end, "mcp_servers = " + render_inline_table(updated) + "\n"}}),
        file_label, entry);
  }
  if (!current)
    return checked_entry(apply_edits(text, {append_block(text, render_sections(kEntry, wanted))}), file_label, entry);
  if (auto edits = targeted_edits(text, statements, *current->as_table(), entry))
    return checked_entry(apply_edits(text, std::move(*edits)), file_label, entry);
  // Any other layout (dotted keys, an inline entry): the entry's statements
  // give way to its sections at the end of the file.
  auto edits = remove_subtree(statements, kEntry);
  edits.push_back(append_block(text, render_sections(kEntry, wanted)));
  return checked_entry(apply_edits(text, std::move(edits)), file_label, entry);
}

Result<CodexRemoval> remove_codex_entry(const std::string& text) {
  QN_TRY(toml::table root, parse_toml(text));
  CodexRemoval removal;
  const toml::table* servers = root["mcp_servers"].as_table();
  const toml::node* current = servers ? servers->get(kEntryName) : nullptr;
  if (!current) {
    removal.text = text;
    return removal;
  }
  removal.removed = true;
  if (const auto* entry_table = current->as_table()) {
    if (const auto* env = (*entry_table)["env"].as_table()) {
      if (auto token = (*env)["QUARNELLE_TOKEN"].value<std::string>()) removal.token = *token;
    }
  }
  const auto statements = scan_toml_statements(text);
  if (servers->is_inline()) {
    const TomlStatement* pair = find_statement(statements, Kind::KeyValue, kServers);
    toml::table updated = *servers;
    updated.erase(kEntryName);
    if (!pair) return fail(AppError::custom("解析 Codex config.toml 失败：mcp_servers"));
    QN_TRY(removal.text,
           checked(apply_edits(text, {{pair->begin, pair->end, "mcp_servers = " + render_inline_table(updated) + "\n"}})));
    return removal;
  }
  QN_TRY(removal.text, checked(apply_edits(text, remove_subtree(statements, kEntry))));
  return removal;
}

}  // namespace quarnelle::client_integration
