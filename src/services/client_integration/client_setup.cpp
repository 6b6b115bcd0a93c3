#include "services/client_integration/client_setup.h"

#include <fmt/format.h>

#include "services/client_integration/client_targets.h"
#include "services/client_integration/codex_config.h"
#include "services/client_integration/config_files.h"
#include "services/client_integration/json_config_text.h"
#include "services/mcp/mcp_tokens.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/logging.h"
#include "shared/unicode.h"
#include "shared/sha256.h"
#include "shared/record_json.h"

namespace quarnelle::client_integration {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEndpointFile = "mcp-rpc.json";
constexpr const char* kNoSidecar =
    "未找到 quarnelle-mcp 二进制（dev 下先跑 `node scripts/build-sidecar`；装机版随安装包附带）";

Status write_json_entry(const fs::path& file, const CodexEntry& entry) {
  QN_TRY(nlohmann::ordered_json root, read_json_config(file));
  const std::string label = shown_path(file);
  if (!root.is_object()) return fail(config_shape_error(label, "最外层"));
  if (!root.contains("mcpServers")) root["mcpServers"] = nlohmann::ordered_json::object();
  auto& servers = root["mcpServers"];
  if (!servers.is_object()) return fail(config_shape_error(label, "「mcpServers」"));
  nlohmann::ordered_json server = nlohmann::ordered_json::object();
  if (auto existing = servers.find(kEntryName); existing != servers.end() && existing->is_object()) server = *existing;
  for (const char* key : {"type", "url", "headers", "args"}) server.erase(key);
  server["command"] = entry.command;
  if (!server.contains("env") || !server["env"].is_object()) server["env"] = nlohmann::ordered_json::object();
  server["env"]["QUARNELLE_TOKEN"] = entry.token;
  server["env"]["QUARNELLE_RPC_ENDPOINT"] = entry.endpoint;
  servers[kEntryName] = std::move(server);
  return write_config_file_safely(file, write_json_keeping_numbers(root), ConfigFileMode::OwnerOnly);
}

Status write_codex_file(const fs::path& file, const CodexEntry& entry) {
  QN_TRY(auto text, read_file_if_exists(file));
  QN_TRY(std::string edited, write_codex_entry(text.value_or(""), shown_path(file), entry));
  return write_config_file_safely(file, edited, ConfigFileMode::OwnerOnly);
}

bool inside_git_work(const fs::path& dir) {
  std::error_code error;
  for (fs::path at = dir;; at = at.parent_path()) {
    if (fs::exists(at / ".git", error)) return true;
    if (at == at.parent_path() || at.empty()) return false;
  }
}

// The project directory text of the "project" scope: trimmed, trailing
// slashes removed.
std::string project_dir_text(const std::optional<std::string>& given) {
  std::string dir(trim_unicode_whitespace(given.value_or("")));
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

}  // namespace

DecodeResult<SetupInput> decode_record(const nlohmann::ordered_json& value, RecordTag<SetupInput>) {
  return read_record_fields<SetupInput>(value);
}

void to_json(nlohmann::ordered_json& out, const SetupResult& result) { write_record_json(out, result); }

void to_json(nlohmann::ordered_json& out, const RemoveResult& result) { write_record_json(out, result); }

Result<SetupResult> setup_mcp_for_client(database::Database& db, const fs::path& data_dir, const SetupInput& input,
                                         const std::optional<fs::path>& executable) {
  if (!is_known_client(input.client)) return fail(unknown_client_error(input.client));
  auto sidecar = resolve_sidecar_path(executable);
  if (!sidecar) return fail(AppError::not_found(kNoSidecar));
  const fs::path endpoint = data_dir / kEndpointFile;

  const std::string scope = input.scope.value_or("user");
  const std::string label = client_label(input.client);
  fs::path file;
  std::string project_dir;
  if (scope == "user") {
    if (input.config_path) {
      QN_TRY(file, resolve_client_config_path(input.client, *input.config_path));
    } else {
      QN_TRY(file, default_client_config_path(input.client));
    }
  } else if (scope == "project") {
    if (input.client != "claude_code")
      return fail(AppError::invalid_input(
          fmt::format("{} 不支持项目作用域（只有 Claude Code 认项目级 .mcp.json）", label)));
    if (!input.project_path || is_blank(*input.project_path))
      return fail(AppError::invalid_input("project 作用域必须传 project_path"));
    project_dir = project_dir_text(input.project_path);
    QN_CHECK(check_project_dir(project_dir));
    file = fs::path(project_dir) / ".mcp.json";
    QN_CHECK(check_project_config_file(file));
  } else {
    return fail(AppError::invalid_input(fmt::format("未知作用域 {}", scope)));
  }

  std::string token_name;
  if (auto named = non_empty_trimmed(input.token_name.value_or(""))) token_name = *named;
  else token_name = scope == "user" ? label : fmt::format("{} · 项目 {}", label, project_dir);

  QN_TRY(mcp::McpTokenCreated created, mcp::create_mcp_token(db, token_name, false, std::nullopt));
  const CodexEntry entry{sidecar->string(), created.token, endpoint.string()};
  Status written = input.client == "codex" ? write_codex_file(file, entry) : write_json_entry(file, entry);
  if (!written) {
    if (auto rolled_back = mcp::delete_mcp_token(db, created.info.id); !rolled_back)
      module_logger("quarnelle_lib::commands::client_integration")
          ->warn("[client_integration] 写配置失败后回滚新令牌也失败：{}", display_app_error(rolled_back.error()));
    return fail(written.error());
  }

  SetupResult result;
  QN_TRY(auto tokens, mcp::list_mcp_tokens(db));
  for (const auto& token : tokens) {
    if (token.revoked || token.name != created.info.name || token.id == created.info.id) continue;
    QN_CHECK(mcp::delete_mcp_token(db, token.id));
    ++result.replaced_count;
  }
  result.config_path = shown_path(file);
  result.token_id = created.info.id;
  result.token_name = created.info.name;
  result.project_in_git = scope == "project" && inside_git_work(project_dir);
  return result;
}

Result<SetupResult> setup_mcp_for_client_here(database::Database& db, const fs::path& data_dir,
                                              const SetupInput& input) {
  return setup_mcp_for_client(db, data_dir, input, current_executable_path());
}

Result<RemoveResult> remove_mcp_from_client(database::Database& db, const std::string& client,
                                            const std::optional<std::string>& config_path) {
  fs::path file;
  if (config_path) {
    QN_TRY(file, resolve_client_config_path(client, *config_path));
  } else {
    QN_TRY(file, default_client_config_path(client));
  }
  RemoveResult result{shown_path(file), false, false};
  QN_TRY(auto text, read_file_if_exists(file));
  if (!text) return result;

  std::optional<std::string> token;
  if (client == "codex") {
    QN_TRY(CodexRemoval removal, remove_codex_entry(*text));
    if (!removal.removed) return result;
    QN_CHECK(write_config_file_safely(file, removal.text));
    token = removal.token;
  } else {
    QN_TRY(nlohmann::ordered_json root, read_json_config(file));
    if (!root.is_object()) return result;
    auto servers = root.find("mcpServers");
    if (servers == root.end() || !servers->is_object() || !servers->contains(kEntryName)) return result;
    nlohmann::ordered_json removed = (*servers)[kEntryName];
    servers->erase(kEntryName);
    QN_CHECK(write_config_file_safely(file, write_json_keeping_numbers(root)));
    if (removed.is_object() && removed.contains("env") && removed["env"].is_object()) {
      auto value = removed["env"].find("QUARNELLE_TOKEN");
      if (value != removed["env"].end() && value->is_string()) token = value->get<std::string>();
    }
  }
  result.removed = true;
  if (token) {
    QN_TRY(auto stored, mcp::find_mcp_token(db, sha256_hex(*token)));
    if (stored) {
      QN_CHECK(mcp::delete_mcp_token(db, stored->id));
      result.token_revoked = true;
    }
  }
  return result;
}

}  // namespace quarnelle::client_integration
