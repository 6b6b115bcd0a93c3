#pragma once
// The record of a work, `Project`, with its row mapper and JSON. The mapper
// reads the columns in the order of the column list below (see
// provider_records.h for the rules).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/json_text_writer.h"
#include "shared/record_fields.h"

namespace quarnelle {

// The 18 selected columns of `map_project_row` (word_count and chapter_count
// computed over the work's live chapters).
inline constexpr const char* kProjectColumns =
    "id, title, genre, summary, word_goal, status, cover_path, created_at, updated_at, "
    "(SELECT COALESCE(SUM(word_count), 0) FROM chapter WHERE chapter.project_id = project.id "
    "AND chapter.deleted_at IS NULL) AS word_count, "
    "(SELECT COUNT(*) FROM chapter WHERE chapter.project_id = project.id "
    "AND chapter.deleted_at IS NULL) AS chapter_count, "
    "art_style, style_prompt, bgm_path, bgm_volume, content_type, style_sample, product_id";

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
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Project, field("id", &R::id).at_column(0), field("title", &R::title).at_column(1),
                 field("genre", &R::genre).at_column(2), field("summary", &R::summary).at_column(3),
                 field("word_goal", &R::word_goal).at_column(4), field("status", &R::status).at_column(5),
                 field("cover_path", &R::cover_path).defaulted().at_column(6),
                 field("art_style", &R::art_style).at_column(11), field("style_prompt", &R::style_prompt).at_column(12),
                 field("style_sample", &R::style_sample).at_column(16),
                 field("bgm_path", &R::bgm_path).defaulted().at_column(13),
                 field("bgm_volume", &R::bgm_volume).at_column(14),
                 field("content_type", &R::content_type).at_column(15),
                 field("word_count", &R::word_count).at_column(9),
                 field("chapter_count", &R::chapter_count).at_column(10),
                 field("created_at", &R::created_at).at_column(7), field("updated_at", &R::updated_at).at_column(8),
                 field("product_id", &R::product_id).defaulted().omitted_when_absent().at_column(17));

namespace quarnelle {

Result<Project> map_project_row(const database::Row& row);
// id, title, genre, summary, word_goal, status, cover_path, art_style,
// style_prompt, style_sample, bgm_path, bgm_volume, content_type, word_count,
// chapter_count, created_at, updated_at, product_id (left out when absent).
void to_json(nlohmann::ordered_json& out, const Project& project);
// The same JSON as text, for the long list of works.
void write_json(JsonTextWriter& out, const Project& project);

}  // namespace quarnelle
