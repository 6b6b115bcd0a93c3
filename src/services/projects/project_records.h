#pragma once
// The record of a work, `Project`, with its row mapper and JSON. The SELECT
// list and the mapper come from the stored fields of its field table
// (database/record_row.h); word_count and chapter_count are computed over the
// work's live chapters.
//
// A stored value of the wrong type (a text in an integer column, written by
// another program or an old version) does not hide the work from the person:
// the readers for what a person reads leave such a field at its default and
// name it in `unreadable` (left out of the JSON when nothing was unreadable).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "database/statement.h"
#include "shared/json_text_writer.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct Project {
  std::int64_t id = 0;
  std::string title;
  std::string genre;
  std::string summary;
  std::int64_t word_goal = 0;
  std::string status;
  std::optional<std::string> cover_path;
  std::string created_at;
  std::string updated_at;
  std::int64_t word_count = 0;
  std::int64_t chapter_count = 0;
  std::string art_style;
  std::string style_prompt;
  std::optional<std::string> bgm_path;
  double bgm_volume = 0.0;
  std::string content_type;
  std::string style_sample;
  std::optional<std::int64_t> product_id;
  // Keys of the fields whose stored value could not be read (unknown).
  std::vector<std::string> unreadable;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Project, field("id", &R::id).stored(), field("title", &R::title).stored(),
                 field("genre", &R::genre).stored(), field("summary", &R::summary).stored(),
                 field("word_goal", &R::word_goal).stored(), field("status", &R::status).stored(),
                 field("cover_path", &R::cover_path).defaulted().stored(), field("art_style", &R::art_style).stored(),
                 field("style_prompt", &R::style_prompt).stored(), field("style_sample", &R::style_sample).stored(),
                 field("bgm_path", &R::bgm_path).defaulted().stored(), field("bgm_volume", &R::bgm_volume).stored(),
                 field("content_type", &R::content_type).stored(),
                 field("word_count", &R::word_count)
                     .computed("(SELECT COALESCE(SUM(word_count), 0) FROM chapter WHERE chapter.project_id = "
                               "project.id AND chapter.deleted_at IS NULL)"),
                 field("chapter_count", &R::chapter_count)
                     .computed("(SELECT COUNT(*) FROM chapter WHERE chapter.project_id = project.id "
                               "AND chapter.deleted_at IS NULL)"),
                 field("created_at", &R::created_at).stored(), field("updated_at", &R::updated_at).stored(),
                 field("product_id", &R::product_id).defaulted().omitted_when_absent().stored(),
                 field("unreadable", &R::unreadable).defaulted().omitted_when_empty().not_an_rpc_argument());

namespace quarnelle {

// The 18 selected columns of `map_project_row`, from `project`.
inline constexpr std::string_view kProjectColumns = database::record_columns<Project>();

// A work for a job that works on it: every stored value must be read. The
// totals over its chapters (word_count, chapter_count) are taken as the list
// takes them, since the job reads the chapters themselves and answers the one
// that cannot be read.
Result<Project> map_project_row(const database::Row& row);
// A work for a person to see: what cannot be read is left at its default and
// named in `unreadable` (and logged with the work's id).
Result<Project> map_readable_project_row(const database::Row& row);
// id, title, genre, summary, word_goal, status, cover_path, art_style,
// style_prompt, style_sample, bgm_path, bgm_volume, content_type, word_count,
// chapter_count, created_at, updated_at, product_id (left out when absent),
// unreadable (left out when empty).
void to_json(nlohmann::ordered_json& out, const Project& project);
// The same JSON as text, for the long list of works.
void write_json(JsonTextWriter& out, const Project& project);

}  // namespace quarnelle
