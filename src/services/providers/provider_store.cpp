/*
 * Reads and writes the api_provider table. Each kind has its own default and active provider, kept
 * in the is_default and enabled columns and moved by run_mark. Inserting writes the row first and
 * then settles the marks, as they need the new id. Edits of a single row go through
 * change_one_row, which reports an unknown id as NotFound; keys are encrypted before the database
 * lock is taken.
 */
#include "services/providers/provider_store.h"

#include <fmt/format.h>

#include "database/row_reader.h"
#include "database/statement.h"

#include "services/providers/provider_keys.h"
#include "services/providers/provider_queries.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

using database::Connection;

// Moves a mark to one provider within its kind. With chat rows 1, 2 and 5 and the mark on 2,
// marking 5 clears all three and then sets 5, while image rows keep theirs. Clearing must come
// first, or it would wipe the new mark too. For an unknown id the subquery is null and matches
// nothing, so both updates change no row and the call still succeeds.
Status run_mark(database::Database& db, std::int64_t provider_id, std::string_view column) {
  return db.with_lock([&](Connection& c) -> Status {
    // A column name cannot be a bound parameter, so it is formatted into the SQL; the callers pass
    // only the two literals "is_default" and "enabled".
    QN_TRY(auto clear, c.prepare(fmt::format(
                           "UPDATE api_provider SET {0} = 0 WHERE kind = (SELECT kind FROM api_provider WHERE id = ?1)",
                           column)));
    QN_CHECK(clear.bind(1, provider_id));
    QN_CHECK(clear.run());
    QN_TRY(auto set, c.prepare(fmt::format(
                         "UPDATE api_provider SET {0} = 1, updated_at = datetime('now', 'localtime') WHERE id = ?1",
                         column)));
    QN_CHECK(set.bind(1, provider_id));
    return set.run();
  });
}

// Runs one statement that changes the row `provider_id`; NotFound when no row changed.
template <class Bind>
Status change_one_row(database::Database& db, std::int64_t provider_id, std::string_view sql, Bind&& bind) {
  QN_TRY(auto changed, db.with_lock([&](Connection& c) -> Result<std::uint64_t> {
    QN_TRY(auto statement, c.prepare(sql));
    QN_CHECK(bind(statement));
    QN_CHECK(statement.run());
    // Read under the same lock as the statement, since another write on this connection would
    // replace the count. SQLite counts matched rows, so writing the values a row already has still
    // gives 1.
    return c.changes();
  }));
  if (changed == 0) return fail(provider_not_found(provider_id));
  return {};
}

}  // namespace

DecodeResult<ApiProviderInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ApiProviderInput>) {
  return read_record_fields<ApiProviderInput>(value);
}

AppError provider_not_found(std::int64_t provider_id) {
  return AppError::not_found(fmt::format("供应商 '{}' 不存在", provider_id));
}

Result<std::int64_t> insert_api_provider(database::Database& db, const KeyCipher& cipher,
                                         const ApiProviderInput& input) {
  if (is_blank(input.name)) return fail(AppError::invalid_input("供应商名称不能为空"));
  std::optional<std::string> encrypted;
  if (input.api_key) {
    std::string_view key = trim_unicode_whitespace(*input.api_key);
    // A key of blanks only is stored as null, the same as no key, so has_key stays false.
    if (!key.empty()) {
      QN_TRY(encrypted, encrypt_api_key(cipher, key));
    }
  }
  const std::string kind = input.kind.value_or("chat");
  QN_TRY(auto id, db.with_lock([&](Connection& c) -> Result<std::int64_t> {
    QN_TRY(auto statement,
           c.prepare("INSERT INTO api_provider (name, endpoint, model, api_key_enc, enabled, is_default, kind, extra) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    QN_CHECK(statement.bind_all(input.name, input.endpoint, input.model, encrypted, input.enabled.value_or(false),
                                input.is_default.value_or(false), kind, input.extra.value_or("{}")));
    QN_CHECK(statement.run());
    // Must stay inside the lock: another insert on the connection would change the last row id.
    return c.last_insert_rowid();
  }));
  // The new row already carries the flag; this clears it from the other providers of the kind.
  if (input.is_default.value_or(false)) QN_CHECK(mark_default_provider(db, id));
  QN_TRY(auto count, db.with_lock([&](Connection& c) -> Result<std::int64_t> {
    QN_TRY(auto statement, c.prepare("SELECT COUNT(*) FROM api_provider WHERE kind = ?1"));
    QN_CHECK(statement.bind(1, kind));
    QN_TRY(auto value, database::first_row(statement, database::single_column<std::int64_t>));
    return value.value_or(0);
  }));
  // The count includes the new row, so 1 means it is the first of its kind. It becomes active even
  // when the input says enabled is false.
  if (count == 1) QN_CHECK(mark_active_provider(db, id));
  return id;
}

Status mark_default_provider(database::Database& db, std::int64_t provider_id) {
  return run_mark(db, provider_id, "is_default");
}

Status mark_active_provider(database::Database& db, std::int64_t provider_id) {
  return run_mark(db, provider_id, "enabled");
}

Status set_default_provider(database::Database& db, std::int64_t provider_id) {
  // run_mark accepts an unknown id silently, so existence is checked here to give NotFound.
  QN_CHECK(get_api_provider(db, provider_id));
  return mark_default_provider(db, provider_id);
}

Status set_active_provider(database::Database& db, std::int64_t provider_id) {
  // Turns an unknown id into NotFound, which run_mark would not do.
  QN_CHECK(get_api_provider(db, provider_id));
  return mark_active_provider(db, provider_id);
}

Result<ApiProvider> get_api_provider(database::Database& db, std::int64_t provider_id) {
  QN_TRY(auto provider, db.with_lock(load_api_provider, provider_id));
  if (!provider) return fail(provider_not_found(provider_id));
  return std::move(*provider);
}

// The order is a fallback chain: an enabled provider, then the default one, then the lowest id.
// With id 3 default and id 4 enabled the answer is 4; with neither enabled it is 3. None comes
// back only when the kind has no provider at all.
Result<std::optional<std::int64_t>> find_active_provider_id(database::Database& db, std::string_view kind) {
  return db.with_lock([&](Connection& c) -> Result<std::optional<std::int64_t>> {
    QN_TRY(auto statement, c.prepare("SELECT id FROM api_provider WHERE kind = ?1 "
                                     "ORDER BY enabled DESC, is_default DESC, id ASC LIMIT 1"));
    QN_CHECK(statement.bind(1, kind));
    return database::first_row(statement, database::single_column<std::int64_t>);
  });
}

Result<std::vector<ApiProvider>> list_providers(database::Database& db) {
  return db.with_lock([&](Connection& c) -> Result<std::vector<ApiProvider>> {
    QN_TRY(auto statement,
           c.prepare(fmt::format("SELECT {} FROM api_provider ORDER BY is_default DESC, id ASC", kApiProviderColumns)));
    return database::collect_rows(statement, map_api_provider_row);
  });
}

// Name, endpoint and model are always overwritten, while an absent enabled, kind or extra is bound
// as null and COALESCE keeps the stored value. An api_key in the input is not written;
// set_provider_key does that.
Status update_provider(database::Database& db, std::int64_t provider_id, const ApiProviderInput& input) {
  if (is_blank(input.name)) return fail(AppError::invalid_input("供应商名称不能为空"));
  QN_CHECK(change_one_row(db, provider_id,
                          "UPDATE api_provider SET name = ?2, endpoint = ?3, model = ?4, "
                          "enabled = COALESCE(?5, enabled), kind = COALESCE(?6, kind), extra = COALESCE(?7, extra), "
                          "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                          [&](database::Statement& s) {
                            // bind_all fills ?1 to ?7 in order, so the id must stay first and the
                            // rest must follow the SQL's numbering.
                            return s.bind_all(provider_id, input.name, input.endpoint, input.model, input.enabled,
                                              input.kind, input.extra);
                          }));
  // Only true acts: false or absent leaves the stored default mark as it is.
  if (input.is_default.value_or(false)) return mark_default_provider(db, provider_id);
  return {};
}

// A blank key removes the stored one by writing null. Encryption comes first, so if it fails the
// old key stays.
Status set_provider_key(database::Database& db, const KeyCipher& cipher, std::int64_t provider_id,
                        std::string_view key) {
  std::string_view trimmed = trim_unicode_whitespace(key);
  std::optional<std::string> stored;
  if (!trimmed.empty()) {
    QN_TRY(stored, encrypt_api_key(cipher, trimmed));
  }
  return change_one_row(db, provider_id,
                        "UPDATE api_provider SET api_key_enc = ?2, updated_at = datetime('now', 'localtime') "
                        "WHERE id = ?1",
                        [&](database::Statement& s) { return s.bind_all(provider_id, stored); });
}

// No other provider takes over the deleted one's marks; find_active_provider_id then falls back by
// its sort order.
Status delete_provider(database::Database& db, std::int64_t provider_id) {
  return change_one_row(db, provider_id, "DELETE FROM api_provider WHERE id = ?1",
                        [&](database::Statement& s) { return s.bind(1, provider_id); });
}

}  // namespace quarnelle
