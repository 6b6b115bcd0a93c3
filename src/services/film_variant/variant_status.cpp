/*
 * Builds one status row per film variant of a chapter and puts into words why a finished film no
 * longer matches its variant. variant_film_statuses joins the variants, their film tasks and the
 * render registry, then compares the fingerprint stored with the newest finished film against a
 * freshly built plan. When the digests differ and the stored record carries its parts,
 * fingerprint_changes compares film-wide settings first, then shots. Shots are matched by id, or
 * by place in the film when no id is shared, and the chapter's shot order turns ids into the
 * numbers shown to the user.
 */
#include "services/film_variant/variant_status.h"

#include <fmt/format.h>

#include <algorithm>

#include "services/film/film_tasks.h"
#include "services/film_variant/render_registry.h"
#include "services/film_variant/variant_plan.h"
#include "services/film_variant/variant_store.h"
#include "services/storyboard/shot_queries.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {

using ojson = nlohmann::ordered_json;

namespace {

// Compared as an exact string with a shot's "text" entry, to tell a text that appeared or vanished
// from one that was reworded.
const std::string kNullDigest = "74234e98afe7";

// Gives -1 for a missing or non-integer id, so entries without an id match each other in the id
// searches of fingerprint_changes.
std::int64_t shot_id_of(const ojson& shot) {
  auto found = shot.find("id");
  if (found == shot.end() || !found->is_number_integer()) return -1;
  return found->get<std::int64_t>();
}

// Missing and present differ; two missing are equal.
bool differs(const ojson& a, const ojson& b, const std::string& key) {
  const bool in_a = a.is_object() && a.contains(key);
  const bool in_b = b.is_object() && b.contains(key);
  if (in_a != in_b) return true;
  if (!in_a) return false;
  return a.at(key) != b.at(key);
}

// Numbers a shot by its place in the chapter, not in the film: with chapter_ids {10, 20, 30}, id
// 20 is at index 1 and reads as shot 2, while id 40 is not found and is labelled as deleted.
std::string shot_label(std::int64_t id, const std::vector<std::int64_t>& chapter_ids) {
  auto found = std::find(chapter_ids.begin(), chapter_ids.end(), id);
  if (found != chapter_ids.end()) return fmt::format("第 {} 镜", found - chapter_ids.begin() + 1);
  return fmt::format("分镜 id {}（已删除）", id);
}

std::vector<std::string> changed_shot_fields(const ojson& old_shot, const ojson& new_shot, bool subtitle_changed) {
  std::vector<std::string> labels;
  if (differs(old_shot, new_shot, "visual")) labels.push_back("画面");
  if (differs(old_shot, new_shot, "audio")) labels.push_back("配音");
  if (differs(old_shot, new_shot, "text")) {
    auto is_null_digest = [](const ojson& shot) {
      return shot.is_object() && shot.contains("text") && shot.at("text") == kNullDigest;
    };
    // A subtitle change can move a shot's text to or from the null digest, and the "subtitle"
    // entry already reports that. The text is named here only if the subtitle part is unchanged or
    // neither side holds the null digest, which means the words themselves differ.
    if (!subtitle_changed || (!is_null_digest(old_shot) && !is_null_digest(new_shot))) labels.push_back("字幕文字");
  }
  if (differs(old_shot, new_shot, "type")) labels.push_back("景别（无配音时决定时长）");
  return labels;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  return fmt::format("{}", fmt::join(items, separator));
}

}  // namespace

void to_json(ojson& out, const VariantFilmStatus& status) { write_record_json(out, status); }

std::vector<std::string> fingerprint_changes(const ojson& stored, const ojson& current,
                                             const std::vector<std::int64_t>& chapter_ids) {
  std::vector<std::string> changes;
  // These film-wide entries are pushed before the shot entries, so the cap at the end cuts shot
  // details first.
  const std::pair<const char*, const char*> parts[] = {{"fit", "画幅放法（全局设置）"},
                                                       {"subtitle", "字幕开关 / 样式"},
                                                       {"transition", "转场"},
                                                       {"bgm", "背景音乐（文件内容或音量）"}};
  for (const auto& [key, label] : parts) {
    if (differs(stored, current, key)) changes.push_back(label);
  }
  const bool subtitle_changed = differs(stored, current, "subtitle");
  // A stored record without a usable shot array counts as having no shots. The id branch below
  // then lists each current shot as newly added.
  ojson old_shots = stored.is_object() && stored.contains("shots") && stored.at("shots").is_array() ? stored.at("shots")
                                                                                                   : ojson::array();
  ojson new_shots = current.contains("shots") ? current.at("shots") : ojson::array();
  std::vector<std::int64_t> old_ids, new_ids;
  for (const auto& s : old_shots) old_ids.push_back(shot_id_of(s));
  for (const auto& s : new_shots) new_ids.push_back(shot_id_of(s));
  auto contains = [](const std::vector<std::int64_t>& list, std::int64_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  const bool none_shared =
      std::none_of(new_ids.begin(), new_ids.end(), [&](std::int64_t id) { return contains(old_ids, id); });
  // With no id in common, matching by id would report each shot as both removed and added, so
  // shots are paired by position instead. The empty checks are needed because none_of is true for
  // an empty list.
  if (!old_shots.empty() && !new_shots.empty() && none_shared) {
    if (old_shots.size() != new_shots.size()) {
      changes.push_back(fmt::format("进成片的镜头数（{} → {}）", old_shots.size(), new_shots.size()));
    }
    // Only positions present on both sides are compared: going from 5 shots to 3 gives the count
    // entry above, then pairs 1 to 3.
    for (std::size_t k = 0; k < std::min(old_shots.size(), new_shots.size()); ++k) {
      auto fields = changed_shot_fields(old_shots[k], new_shots[k], subtitle_changed);
      if (!fields.empty()) {
        changes.push_back(fmt::format("成片第 {} 段（{}）的{}", k + 1, shot_label(new_ids[k], chapter_ids),
                                      joined(fields, " / ")));
      }
    }
  } else {
    std::vector<std::string> added, removed;
    for (auto id : new_ids) {
      if (!contains(old_ids, id)) added.push_back(shot_label(id, chapter_ids));
    }
    for (auto id : old_ids) {
      if (!contains(new_ids, id)) removed.push_back(shot_label(id, chapter_ids));
    }
    if (!added.empty()) changes.push_back(fmt::format("新进成片：{}", joined(added, "、")));
    if (!removed.empty()) changes.push_back(fmt::format("不再进成片：{}", joined(removed, "、")));
    // Order is compared over the shared ids alone, so additions and removals do not count as a
    // reorder. Old {1, 2, 3} and new {3, 1, 4} reduce to {1, 3} and {3, 1}, which differ.
    std::vector<std::int64_t> old_common, new_common;
    for (auto id : old_ids) {
      if (contains(new_ids, id)) old_common.push_back(id);
    }
    for (auto id : new_ids) {
      if (contains(old_ids, id)) new_common.push_back(id);
    }
    if (old_common != new_common) changes.push_back("镜头顺序");
    for (std::size_t k = 0; k < new_shots.size(); ++k) {
      auto old_at = std::find(old_ids.begin(), old_ids.end(), new_ids[k]);
      if (old_at == old_ids.end()) continue;
      auto fields = changed_shot_fields(old_shots[old_at - old_ids.begin()], new_shots[k], subtitle_changed);
      if (!fields.empty()) {
        changes.push_back(fmt::format("{}的{}", shot_label(new_ids[k], chapter_ids), joined(fields, " / ")));
      }
    }
  }
  // Twelve changes become the first eight plus one entry saying that 4 more exist. The count must
  // be taken before the resize.
  if (changes.size() > 8) {
    const std::size_t dropped = changes.size() - 8;
    changes.resize(8);
    changes.push_back(fmt::format("等另外 {} 项", dropped));
  }
  return changes;
}

Result<std::vector<VariantFilmStatus>> variant_film_statuses(AppState& state, AppHandle& handle,
                                                             std::int64_t chapter_id) {
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::vector<std::int64_t> chapter_ids;
  for (const auto& shot : shots) chapter_ids.push_back(shot.id);
  QN_TRY(auto variants, list_film_variants(state, chapter_id));
  FilmRenderRegistry& registry = film_render_registry(handle);
  std::vector<VariantFilmStatus> rows;
  for (auto& variant : variants) {
    VariantFilmStatus row;
    QN_TRY(auto tasks, list_variant_film_tasks(state, variant.id));
    // Both this and the loop below rely on the tasks coming newest first. The newest task may be
    // unfinished or failed, so it is kept apart from the newest finished film.
    if (!tasks.empty()) row.latest = tasks.front();
    for (const auto& task : tasks) {
      if (task.status == "done" && task.result_path && !is_blank(*task.result_path)) {
        row.latest_done = task;
        break;
      }
    }
    row.queue_state = registry.queue_state(variant.id);
    if (row.latest_done) {
      row.latest_notice = registry.notice_for(row.latest_done->id);
      // Without a finished film or a stored fingerprint, stale stays unset, meaning unknown rather
      // than up to date.
      if (row.latest_done->input_fingerprint) {
        auto plan = build_variant_plan(state, handle.data_dir(), variant);
        // A plan that cannot be built marks only this row as stale, with the error as its reason;
        // the other variants are still listed.
        if (!plan) {
          row.stale = true;
          row.stale_reason = display_app_error(plan.error());
        } else {
          const std::string& stored_text = *row.latest_done->input_fingerprint;
          std::string stored_digest;
          std::optional<ojson> stored_parts;
          // The false argument makes a parse failure return a discarded value instead of throwing,
          // since a stored fingerprint may be a bare digest and not JSON. Only an object with "v"
          // equal to 2 is read as a digest with parts; other text is trimmed and compared whole.
          auto parsed = ojson::parse(stored_text, nullptr, false);
          if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("v") && parsed["v"].is_number() &&
              parsed["v"] == 2) {
            stored_digest = parsed.contains("all") && parsed["all"].is_string() ? parsed["all"].get<std::string>() : "";
            if (parsed.contains("parts")) stored_parts = parsed["parts"];
          } else {
            stored_digest = std::string(trim_unicode_whitespace(stored_text));
          }
          row.stale = stored_digest != plan->fingerprint;
          if (*row.stale) {
            if (!stored_parts) {
              row.stale_changes = {"这份成片是旧版本记录的，说不出具体哪项变了（重渲后可显示）"};
            } else {
              row.stale_changes = fingerprint_changes(*stored_parts, plan->parts, chapter_ids);
            }
          }
        }
      }
    }
    // The move comes last because the task list, the queue state and the plan above still read the
    // variant.
    row.variant = std::move(variant);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::vector<VariantFilmStatus>> list_variant_films(AppState& state, AppHandle& handle, std::int64_t chapter_id) {
  return variant_film_statuses(state, handle, chapter_id);
}

}  // namespace quarnelle
