#include "services/projects/project_records.h"

#include "database/json_write.h"
#include "database/row_reader.h"

namespace quarnelle {

Result<Project> map_project_row(const database::Row& row) {
  Project p;
  database::RowReader columns(row);
  QN_CHECK(columns.read(p.id, p.title, p.genre, p.summary, p.word_goal, p.status, p.cover_path, p.created_at,
                        p.updated_at, p.word_count, p.chapter_count, p.art_style, p.style_prompt, p.bgm_path,
                        p.bgm_volume, p.content_type, p.style_sample, p.product_id));
  return p;
}

namespace {

// The one list of a work's members, for the tree and for the text.
template <class Members>
void write_project_members(Members&& out, const Project& p) {
  out.add("id", p.id)
      .add("title", p.title)
      .add("genre", p.genre)
      .add("summary", p.summary)
      .add("word_goal", p.word_goal)
      .add("status", p.status)
      .add("cover_path", p.cover_path)
      .add("art_style", p.art_style)
      .add("style_prompt", p.style_prompt)
      .add("style_sample", p.style_sample)
      .add("bgm_path", p.bgm_path)
      .add("bgm_volume", p.bgm_volume)
      .add("content_type", p.content_type)
      .add("word_count", p.word_count)
      .add("chapter_count", p.chapter_count)
      .add("created_at", p.created_at)
      .add("updated_at", p.updated_at)
      .add_if_present("product_id", p.product_id);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const Project& p) { write_project_members(JsonRecordWriter(out, 18), p); }

void write_json(JsonTextWriter& out, const Project& p) { write_project_members(out.object(), p); }

}  // namespace quarnelle
