/*
 * Issues, looks up and retires tokens in the mcp_token table, and appends to and reads the
 * mcp_audit table. create_mcp_token makes a text, stores its hash and reads the row back through
 * list_mcp_tokens; find_mcp_token goes the other way, from a hash to the active row. Both row
 * readers take the scope through read_project_ids_column, so a stored scope means the same in a
 * lookup and in a listing. No state is kept between calls, and each statement takes the database
 * lock separately, so other callers can change a row between two of them.
 */
#include "services/mcp/mcp_tokens.h"

#include <fmt/format.h>

#include "database/record_row.h"
#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "database/statement.h"
#include "shared/base64.h"
#include "shared/plain_json.h"
#include "shared/random.h"
#include "shared/record_json.h"
#include "shared/sha256.h"
#include "shared/unicode.h"

namespace quarnelle::mcp {

namespace {

// Used just when no limit is given; an explicit 0 is passed on and yields no rows.
constexpr std::int64_t kDefaultAuditLimit = 50;

// project_ids as stored: the column's text when it holds text.
std::optional<std::vector<std::int64_t>> read_project_ids_column(const database::Statement& statement, int column) {
  // NULL alone means unrestricted. An integer, real or blob cell goes to the default branch and
  // yields an empty list, so a damaged cell narrows the token's reach instead of widening it.
  switch (statement.column_type(column)) {
    case database::ColumnType::Null: return std::nullopt;
    case database::ColumnType::Text: return parse_stored_project_ids(statement.column_text(column), true);
    default: return parse_stored_project_ids(std::nullopt, false);
  }
}

// A row of the stored fields, then the scope (list_mcp_tokens).
Result<McpTokenInfo> map_token_info(const database::Statement& statement) {
  // The same reader must serve both steps: after the stored fields are read, its position is the
  // index of the next column, which the SELECT in list_mcp_tokens makes project_ids.
  database::RowReader columns(statement);
  QN_TRY(McpTokenInfo info, database::read_record_columns<McpTokenInfo>(columns));
  info.project_ids = read_project_ids_column(statement, columns.position());
  return info;
}

// No list becomes JSON null, while an empty list stays []. The array is created explicitly because
// a default-constructed JSON value would be null.
nlohmann::ordered_json project_ids_json(const std::optional<std::vector<std::int64_t>>& ids) {
  if (!ids) return nullptr;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::int64_t id : *ids) list.push_back(id);
  return list;
}

}  // namespace

Result<std::string> make_token_text() {
  QN_TRY(std::string bytes, random_bytes(32));
  return base64url_encode_unpadded(bytes);
}

std::optional<std::vector<std::int64_t>> parse_stored_project_ids(const std::optional<std::string>& text,
                                                                  bool stored_as_text) {
  // This test comes before the one for absent text: a cell of another type arrives as nullopt with
  // false and must give an empty list, not the unrestricted none.
  if (!stored_as_text) return std::vector<std::int64_t>{};
  if (!text) return std::nullopt;
  std::vector<std::int64_t> ids;
  auto parsed = parse_plain_json(*text);
  // Text that does not parse, or parses to something other than an array, returns the still empty
  // list: no works.
  if (!parsed || !parsed->is_array()) return ids;
  for (const auto& element : *parsed) {
    // nlohmann counts unsigned values as integers too and parses non-negative literals as
    // unsigned. So -5 is taken here and 7 in the next branch, which also keeps values above
    // INT64_MAX from wrapping to negative ids.
    if (element.is_number_integer() && !element.is_number_unsigned()) {
      ids.push_back(element.get<std::int64_t>());
    } else if (element.is_number_unsigned() && element.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      ids.push_back(static_cast<std::int64_t>(element.get<std::uint64_t>()));
    } else {
      // One bad element voids the whole list: [3,"x",5] gives no works, not 3 and 5. A fraction
      // such as 3.5 or an integer beyond INT64_MAX ends here as well.
      return std::vector<std::int64_t>{};
    }
  }
  return ids;
}

Result<std::optional<StoredToken>> find_mcp_token(database::Database& db, const std::string& token_hash) {
  return db.with_lock([&](database::Connection& c) -> Result<std::optional<StoredToken>> {
    // Filtering on revoked here makes a revoked token look the same to the caller as an unknown
    // hash. The column order matters: the first three are read in sequence and project_ids must
    // follow them.
    QN_TRY(database::Statement statement,
           c.prepare("SELECT id, name, read_only, project_ids FROM mcp_token WHERE token_hash = ?1 AND revoked = 0"));
    QN_CHECK(statement.bind(1, token_hash));
    QN_TRY(bool found, statement.step());
    // No match is a successful empty answer; errors are kept for failing statements.
    if (!found) return std::optional<StoredToken>{};
    database::RowReader columns(statement);
    StoredToken token;
    QN_CHECK(columns.read(token.id, token.name, token.read_only));
    token.project_ids = read_project_ids_column(statement, columns.position());
    return std::optional<StoredToken>{std::move(token)};
  });
}

// The id is the row's id, as in StoredToken, not the token text or its hash. An id that matches no
// row changes nothing.
Status touch_mcp_token(database::Database& db, const std::string& token_id) {
  QN_CHECK(
      execute_locked(db, "UPDATE mcp_token SET last_used_at = datetime('now', 'localtime') WHERE id = ?1", token_id));
  return {};
}

void to_json(nlohmann::ordered_json& out, const McpTokenInfo& info) { write_record_json(out, info); }

void to_json(nlohmann::ordered_json& out, const McpTokenCreated& created) { write_record_json(out, created); }

void to_json(nlohmann::ordered_json& out, const McpAuditEntry& entry) { write_record_json(out, entry); }

// The name is checked before anything is generated or written. The plain text leaves only in the
// returned value, as the row gets its hash, so a caller that drops the result cannot recover the
// token.
Result<McpTokenCreated> create_mcp_token(database::Database& db, const std::string& name, bool read_only,
                                         const std::optional<std::vector<std::int64_t>>& project_ids) {
  auto trimmed = non_empty_trimmed(name);
  if (!trimmed) return fail(AppError::invalid_input("token 名称不能为空"));
  std::optional<std::vector<std::int64_t>> scope;
  // An empty request is turned into no scope, so passing [] creates a token for every work. This
  // differs from a stored "[]", which reads back as none.
  if (project_ids && !project_ids->empty()) scope = project_ids;
  std::optional<std::string> scope_text;
  // The scope is stored as JSON text that parse_stored_project_ids can read back: ids 7, 7, 9
  // become "[7,7,9]".
  if (scope) scope_text = project_ids_json(scope).dump();

  QN_TRY(std::string token, make_token_text());
  const std::string token_hash = sha256_hex(token);
  QN_TRY(std::string id, random_hex(16));
  QN_CHECK(execute_locked(
      db, "INSERT INTO mcp_token (id, name, token_hash, read_only, project_ids) VALUES (?1, ?2, ?3, ?4, ?5)", id,
      *trimmed, token_hash, read_only, scope_text));

  // The INSERT does not set created_at, so the row is read back to report what the table holds. A
  // failure here returns an error although the token row has already been inserted.
  QN_TRY(std::vector<McpTokenInfo> all, list_mcp_tokens(db));
  McpTokenCreated created;
  created.token = std::move(token);
  bool found = false;
  for (auto& info : all) {
    if (info.id == id) {
      created.info = std::move(info);
      found = true;
      break;
    }
  }
  // The insert and the listing lock separately, so the row may be deleted in between. The answer
  // is then built from the inserted values, with an empty created_at and no last use.
  if (!found) created.info = McpTokenInfo{id, *trimmed, read_only, scope, "", std::nullopt, false};
  return created;
}

Result<std::vector<McpTokenInfo>> list_mcp_tokens(database::Database& db) {
  return db.with_lock([](database::Connection& c) -> Result<std::vector<McpTokenInfo>> {
    // project_ids is added by hand because it is not marked as stored in the record's fields. It
    // must stay last, where map_token_info looks for it.
    QN_TRY(database::Statement statement,
           c.prepare(fmt::format("SELECT {}, project_ids FROM mcp_token ORDER BY created_at DESC",
                                 database::record_columns<McpTokenInfo>())));
    std::vector<McpTokenInfo> tokens;
    while (true) {
      QN_TRY(bool has_row, statement.step());
      if (!has_row) break;
      QN_TRY(McpTokenInfo info, map_token_info(statement));
      tokens.push_back(std::move(info));
    }
    return tokens;
  });
}

// The row stays, so list_mcp_tokens still shows it, but find_mcp_token stops matching its hash.
Status revoke_mcp_token(database::Database& db, const std::string& id) {
  QN_CHECK(execute_locked(db, "UPDATE mcp_token SET revoked = 1 WHERE id = ?1", id));
  return {};
}

Status delete_mcp_token(database::Database& db, const std::string& id) {
  QN_CHECK(execute_locked(db, "DELETE FROM mcp_token WHERE id = ?1", id));
  return {};
}

Result<std::vector<McpAuditEntry>> list_mcp_audit(database::Database& db, std::optional<std::int64_t> limit) {
  const std::int64_t rows = limit.value_or(kDefaultAuditLimit);
  return db.with_lock([rows](database::Connection& c) -> Result<std::vector<McpAuditEntry>> {
    // Sorting by descending id before the limit is what makes the limit keep the newest rows
    // instead of the oldest.
    QN_TRY(database::Statement statement, c.prepare(fmt::format("SELECT {} FROM mcp_audit ORDER BY id DESC LIMIT ?1",
                                                                database::record_columns<McpAuditEntry>())));
    QN_CHECK(statement.bind(1, rows));
    std::vector<McpAuditEntry> entries;
    while (true) {
      QN_TRY(bool has_row, statement.step());
      if (!has_row) break;
      QN_TRY(McpAuditEntry entry, database::read_record_columns<McpAuditEntry>(database::Row(statement)));
      entries.push_back(std::move(entry));
    }
    return entries;
  });
}

// Sets neither id nor created_at, though McpAuditEntry reads both back from the row.
Status insert_mcp_audit(database::Database& db, const std::string& source, const std::string& tool,
                        const std::string& args_text, bool ok, const std::optional<std::string>& kind) {
  QN_CHECK(execute_locked(db, "INSERT INTO mcp_audit (source, tool, args, ok, kind) VALUES (?1, ?2, ?3, ?4, ?5)",
                          source, tool, args_text, ok, kind));
  return {};
}

}  // namespace quarnelle::mcp
