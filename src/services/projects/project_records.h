#pragma once
// Records of the works and story bible: `Project`, `Chapter`, `Character`,
// with their row mappers and JSON. Mappers read the columns in the order of
// the column lists below (see provider_records.h for the rules).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/json_text_writer.h"
#include "shared/record_fields.h"
#include "database/json_columns.h"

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

template <>
struct quarnelle::RecordFields<quarnelle::Project> {
  using R = Project;
  static constexpr std::string_view name = "Project";
  static constexpr auto fields = std::tuple{
      field("id", &R::id).at_column(0),
      field("title", &R::title).at_column(1),
      field("genre", &R::genre).at_column(2),
      field("summary", &R::summary).at_column(3),
      field("word_goal", &R::word_goal).at_column(4),
      field("status", &R::status).at_column(5),
      field("cover_path", &R::cover_path).defaulted().at_column(6),
      field("art_style", &R::art_style).at_column(11),
      field("style_prompt", &R::style_prompt).at_column(12),
      field("style_sample", &R::style_sample).at_column(16),
      field("bgm_path", &R::bgm_path).defaulted().at_column(13),
      field("bgm_volume", &R::bgm_volume).at_column(14),
      field("content_type", &R::content_type).at_column(15),
      field("word_count", &R::word_count).at_column(9),
      field("chapter_count", &R::chapter_count).at_column(10),
      field("created_at", &R::created_at).at_column(7),
      field("updated_at", &R::updated_at).at_column(8),
      field("product_id", &R::product_id).defaulted().omitted_when_absent().at_column(17),
  };
};

namespace quarnelle {

Result<Project> map_project_row(const database::Row& row);
// id, title, genre, summary, word_goal, status, cover_path, art_style,
// style_prompt, style_sample, bgm_path, bgm_volume, content_type, word_count,
// chapter_count, created_at, updated_at, product_id (left out when absent).
void to_json(nlohmann::ordered_json& out, const Project& project);
// The same JSON as text, for the long list of works.
void write_json(JsonTextWriter& out, const Project& project);

inline constexpr const char* kChapterColumns =
    "id, project_id, volume, title, content, word_count, order_index, outline, summary, created_at, "
    "updated_at";

struct Chapter {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string volume;
  std::string title;
  std::string content;
  std::int64_t word_count = 0;
  std::int64_t order_index = 0;
  std::string outline;
  std::string summary;
  std::string created_at;
  std::string updated_at;
};

}  // namespace quarnelle

template <>
struct quarnelle::RecordFields<quarnelle::Chapter> {
  using R = Chapter;
  static constexpr std::string_view name = "Chapter";
  static constexpr auto fields = std::tuple{
      field("id", &R::id).at_column(0),
      field("project_id", &R::project_id).at_column(1),
      field("volume", &R::volume).at_column(2),
      field("title", &R::title).at_column(3),
      field("content", &R::content).at_column(4),
      field("word_count", &R::word_count).at_column(5),
      field("order_index", &R::order_index).at_column(6),
      field("outline", &R::outline).at_column(7),
      field("summary", &R::summary).at_column(8),
      field("created_at", &R::created_at).at_column(9),
      field("updated_at", &R::updated_at).at_column(10),
  };
};

namespace quarnelle {

Result<Chapter> map_chapter_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const Chapter& chapter);

inline constexpr const char* kCharacterColumns =
    "id, project_id, name, role, one_liner, appearance, personality, relations, traits, notes, "
    "ref_image_path, seed, lora_tag, created_at, updated_at, image_prompt, voice_id, voice_style";

struct Character {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string name;
  std::string role;
  std::string one_liner;
  std::string appearance;
  std::string personality;
  std::string relations;
  std::vector<std::string> traits;  // lenient: bad JSON reads as empty
  std::string notes;
  std::optional<std::string> ref_image_path;
  std::optional<std::string> seed;
  std::optional<std::string> lora_tag;
  std::string created_at;
  std::string updated_at;
  std::string image_prompt;
  std::string voice_id;
  std::string voice_style;
};

}  // namespace quarnelle

template <>
struct quarnelle::RecordFields<quarnelle::Character> {
  using R = Character;
  static constexpr std::string_view name = "Character";
  static constexpr auto fields = std::tuple{
      field("id", &R::id).at_column(0),
      field("project_id", &R::project_id).at_column(1),
      field("name", &R::name).at_column(2),
      field("role", &R::role).at_column(3),
      field("one_liner", &R::one_liner).at_column(4),
      field("appearance", &R::appearance).at_column(5),
      field("personality", &R::personality).at_column(6),
      field("relations", &R::relations).at_column(7),
      field("traits", &R::traits).at_text_column(8, parse_lenient_text_list),
      field("notes", &R::notes).at_column(9),
      field("ref_image_path", &R::ref_image_path).defaulted().at_column(10),
      field("seed", &R::seed).defaulted().at_column(11),
      field("lora_tag", &R::lora_tag).defaulted().at_column(12),
      field("image_prompt", &R::image_prompt).at_column(15),
      field("voice_id", &R::voice_id).at_column(16),
      field("voice_style", &R::voice_style).defaulted().at_column(17),
      field("created_at", &R::created_at).at_column(13),
      field("updated_at", &R::updated_at).at_column(14),
  };
};

namespace quarnelle {

Result<Character> map_character_row(const database::Row& row);
// id, project_id, name, role, one_liner, appearance, personality, relations,
// traits, notes, ref_image_path, seed, lora_tag, image_prompt, voice_id,
// voice_style, created_at, updated_at; none left out.
void to_json(nlohmann::ordered_json& out, const Character& character);

}  // namespace quarnelle
