#pragma once
// Named access tokens of the local RPC (table mcp_token) and the audit log of
// its calls (table mcp_audit).
//
// A token's text is shown once, in the answer of create_mcp_token; the table
// keeps only its SHA-256 (64 lower-case hex digits). Tokens are never logged.
// `project_ids` NULL means every work; a stored list limits the token to those
// works (an unreadable list limits it to none).
//
// Every function takes the database lock for each statement it runs.
// Thread-safety: all functions may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::mcp {

// A fresh token text: 32 random bytes as unpadded URL-safe base64 (43 chars).
Result<std::string> make_token_text();

// The active stored token that a presented token's hash names.
struct StoredToken {
  std::string id;
  std::string name;
  bool read_only = false;
  // None: every work. Some: only these works (possibly none).
  std::optional<std::vector<std::int64_t>> project_ids;
};

// The active (not revoked) token with this hash, or none.
Result<std::optional<StoredToken>> find_mcp_token(database::Database& db, const std::string& token_hash);

// Stamps the token's last_used_at with the local time.
Status touch_mcp_token(database::Database& db, const std::string& token_id);

struct McpTokenInfo {
  std::string id;
  std::string name;
  bool read_only = false;
  std::optional<std::vector<std::int64_t>> project_ids;
  std::string created_at;
  std::optional<std::string> last_used_at;
  bool revoked = false;
};

}  // namespace quarnelle::mcp

// The scope is not a stored field: its row mapper reads it by hand after the
// others, as the column's type decides (parse_stored_project_ids).
QN_RECORD_FIELDS(quarnelle::mcp::McpTokenInfo, field("id", &R::id).stored(), field("name", &R::name).stored(),
                 field("read_only", &R::read_only).stored(), field("project_ids", &R::project_ids),
                 field("created_at", &R::created_at).stored(), field("last_used_at", &R::last_used_at).stored(),
                 field("revoked", &R::revoked).stored());

namespace quarnelle::mcp {

void to_json(nlohmann::ordered_json& out, const McpTokenInfo& info);

struct McpTokenCreated {
  McpTokenInfo info;
  std::string token;
};

}  // namespace quarnelle::mcp

QN_RECORD_FIELDS(quarnelle::mcp::McpTokenCreated, field("info", &R::info), field("token", &R::token));

namespace quarnelle::mcp {

void to_json(nlohmann::ordered_json& out, const McpTokenCreated& created);

struct McpAuditEntry {
  std::int64_t id = 0;
  std::string source;
  std::string tool;
  std::string args;
  bool ok = false;
  std::optional<std::string> kind;
  std::string created_at;
};

}  // namespace quarnelle::mcp

QN_RECORD_FIELDS(quarnelle::mcp::McpAuditEntry, field("id", &R::id).stored(), field("source", &R::source).stored(),
                 field("tool", &R::tool).stored(), field("args", &R::args).stored(), field("ok", &R::ok).stored(),
                 field("kind", &R::kind).stored(), field("created_at", &R::created_at).stored());

namespace quarnelle::mcp {

void to_json(nlohmann::ordered_json& out, const McpAuditEntry& entry);

// Stores a new token for `name` (trimmed; blank: InvalidInput
// "token 名称不能为空"). An absent or empty project list stores no scope (NULL);
// any other list is stored as given, repetitions included.
Result<McpTokenCreated> create_mcp_token(database::Database& db, const std::string& name, bool read_only,
                                         const std::optional<std::vector<std::int64_t>>& project_ids);
// Every token, newest first, revoked ones included.
Result<std::vector<McpTokenInfo>> list_mcp_tokens(database::Database& db);
// Marks the token revoked; an unknown id is no error.
Status revoke_mcp_token(database::Database& db, const std::string& id);
// Removes the token row; an unknown id is no error. Its audit rows stay.
Status delete_mcp_token(database::Database& db, const std::string& id);

// The newest audit rows, at most `limit` (absent: 50; negative: all).
Result<std::vector<McpAuditEntry>> list_mcp_audit(database::Database& db, std::optional<std::int64_t> limit);

// One audit row; `args_text` is stored as given.
Status insert_mcp_audit(database::Database& db, const std::string& source, const std::string& tool,
                        const std::string& args_text, bool ok, const std::optional<std::string>& kind);

// A stored project_ids column: NULL gives none; a JSON array of integers gives
// the list; anything else gives an empty list.
std::optional<std::vector<std::int64_t>> parse_stored_project_ids(const std::optional<std::string>& text,
                                                                  bool stored_as_text);

}  // namespace quarnelle::mcp
