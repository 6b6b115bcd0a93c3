#pragma once
// Saved versions (snapshots) of a chapter's text. Versions are never changed;
// they are removed one by one and have no soft delete. A restore first saves
// the chapter's current text as a "manual" version, so it can be undone.
//
// Thread-safety: callable from any thread; each call takes the database lock
// on its own (a restore reads the version, then keeps the current text and
// saves the version's in one transaction: chapter_text_replace.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "database/connection.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ChapterVersion {
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
  std::string title;
  std::string content;
  std::int64_t word_count = 0;
  std::string source;
  std::string created_at;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ChapterVersion, field("id", &R::id).stored(), field("chapter_id", &R::chapter_id).stored(),
                 field("title", &R::title).stored(), field("content", &R::content).stored(),
                 field("word_count", &R::word_count).stored(), field("source", &R::source).stored(),
                 field("created_at", &R::created_at).stored());

namespace quarnelle {

// A version in a list: without its text.
struct ChapterVersionMeta {
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
  std::string title;
  std::int64_t word_count = 0;
  std::string source;
  std::string created_at;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ChapterVersionMeta, field("id", &R::id).stored(),
                 field("chapter_id", &R::chapter_id).stored(), field("title", &R::title).stored(),
                 field("word_count", &R::word_count).stored(), field("source", &R::source).stored(),
                 field("created_at", &R::created_at).stored());

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ChapterVersion& version);
void to_json(nlohmann::ordered_json& out, const ChapterVersionMeta& version);

Result<std::int64_t> insert_chapter_version(AppState& state, std::int64_t chapter_id, std::string_view title,
                                            std::string_view content, std::int64_t word_count, std::string_view source);

// Saves the live chapter's stored title, text and count with `source`.
// NotFound "章节 '{}' 不存在".
Result<std::int64_t> snapshot_chapter(AppState& state, std::int64_t chapter_id, std::string_view source);
// The same on a connection whose lock the caller holds (inside its
// transaction), by one INSERT ... SELECT: the text is copied within SQLite.
Result<std::int64_t> snapshot_chapter_row(database::Connection& connection, std::int64_t chapter_id,
                                          std::string_view source);

// The loader (lock held by the caller): the version with the id, or none.
Result<std::optional<ChapterVersion>> load_chapter_version_row(database::Connection& connection,
                                                               std::int64_t version_id);
// NotFound "版本 '{}' 不存在".
Result<ChapterVersion> get_chapter_version(AppState& state, std::int64_t version_id);

// Newest first. The chapter is not checked: an unknown one gives what versions
// remain, or none.
Result<std::vector<ChapterVersionMeta>> list_chapter_versions(AppState& state, std::int64_t chapter_id);

// Snapshot ("manual"), then the version's text with a fresh count becomes the
// chapter's text; title, volume and outline stay.
Status restore_chapter_version(AppState& state, std::int64_t version_id);

Status delete_chapter_version(AppState& state, std::int64_t version_id);

}  // namespace quarnelle
