/*
 * Turns a read package into the rows of a new work in three passes: selecting what arrives,
 * extracting its media, then writing the records. The selection and the plan refer to records by
 * their position in the package's lists, so all three passes must be given the same unchanged
 * package. The writing pass runs its steps in a fixed order and notes the new id of the products,
 * points, chapters, shots and variants it inserts. Later steps translate package ids through those
 * notes; a reference with no entry is cleared, or its record skipped, in some cases with a
 * warning.
 */
#include "services/project_package/package_restore.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/live_column.h"
#include "database/record_write.h"
#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "services/chapters/chapters.h"
#include "services/compliance/compliance_ignores.h"
#include "services/products/catalogue_inserter.h"
#include "services/project_package/package_texts.h"
#include "services/projects/project_input.h"
#include "services/projects/project_queries.h"
#include "services/story_bible/characters.h"
#include "services/story_bible/worldbuilding_timeline.h"
#include "services/storyboard/shot_store.h"
#include "shared/record_copy.h"
#include "shared/unicode.h"

namespace quarnelle {

// Each input the restore writes carries every stored column of its record
// but those restored apart below (media paths, mapped references, fields set
// after the insert) and those a package does not restore: a column added to
// a packed record fails the build here until the restore carries it.
static_assert(database::writes_every_column<ProjectInput, Project>({"bgm_path", "bgm_volume", "product_id"}));
// `word_count` is handed to the insert as its own argument, and `summary` is written by an update
// once the row exists.
static_assert(database::writes_every_column<ChapterInput, Chapter>({"summary", "word_count"}));
// The prompt, the two voice fields and the reference picture are written by updates after the
// insert; `seed` and `lora_tag` are not carried over.
static_assert(database::writes_every_column<CharacterInput, Character>({"image_prompt", "voice_id", "voice_style",
                                                                        "ref_image_path", "seed", "lora_tag"}));
static_assert(database::writes_every_column<WorldbuildingInput, Worldbuilding>());
static_assert(database::writes_every_column<TimelineInput, Timeline>());

namespace {

using nlohmann::ordered_json;
using OptionalName = std::optional<std::string>;

// Variant seeds are ANDed with this before storing, which puts them in 0 to 2^53 - 1, where a
// double holds each integer exactly. A seed already in that range is unchanged; -1 becomes
// 9007199254740991.
constexpr std::int64_t kSeedMask = 9007199254740991;  // 2^53 - 1

// Answers positions into `records` instead of sorted records, so the same number also addresses
// the plan's parallel lists. Ids 7, 3, 7 created at "b", "a", "a" give the order 1, 2, 0.
template <class Record>
std::vector<std::size_t> by_id_then_created(const std::vector<Record>& records) {
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Being stable, the sort leaves records with equal id and equal `created_at` in package order,
  // so the result is the same on each run.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (records[a].id != records[b].id) return records[a].id < records[b].id;
    return records[a].created_at < records[b].created_at;
  });
  return order;
}

// A record's input as packed: every field from the packed record's field of
// the same name, so a member added to both is carried without another edit;
// each optional text but those `as_written` names trimmed, or absent when
// blank (the insert then gives its column's default).
template <class Input, class Packed>
Input packed_input(const Packed& packed, std::initializer_list<std::string_view> as_written = {}) {
  Input input = record_from_fields<Input>(packed);
  for_each_field<Input>([&](const auto& field) {
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    // Plain strings, numbers and optionals of other types fail this test and stay exactly as
    // copied.
    if constexpr (std::is_same_v<Member, std::optional<std::string>>) {
      // The return leaves the lambda for this one field; the loop goes on with the next.
      if (std::ranges::find(as_written, field.key) != as_written.end()) return;
      if (auto& text = field.of(input)) text = non_empty_trimmed(*text);
    }
  });
  return input;
}

// The finite test comes first because NaN compares false with both bounds and would pass through
// std::clamp unchanged. 1.7 becomes 1.0 and -0.2 becomes 0.0, but infinity becomes 0.0, not 1.0.
double clamp_volume(double volume) { return std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0; }

}  // namespace

// Works from the package alone, with no database or file access. Chapter ids are gathered first
// because shots and variants are both kept or dropped by them.
PackageSelection select_package_records(const ProjectPackage& package) {
  PackageSelection s;
  for (const Chapter& chapter : package.chapters) s.chapter_ids.insert(chapter.id);
  // Keeping is recorded twice: by position for loops over the shot list, and by id for the media
  // tasks that refer to a shot.
  s.shot_kept.resize(package.storyboard_shots.size());
  for (std::size_t i = 0; i < package.storyboard_shots.size(); ++i) {
    const StoryboardShot& shot = package.storyboard_shots[i];
    s.shot_kept[i] = s.chapter_ids.contains(shot.chapter_id);
    if (s.shot_kept[i]) s.kept_shot_ids.insert(shot.id);
  }
  // Candidates are grouped for dropped shots too; those groups go unused because the later passes
  // look a group up for kept shots alone.
  for (std::size_t i = 0; i < package.shot_images.size(); ++i)
    s.candidate_groups[package.shot_images[i].shot_id].push_back(i);
  // This order lists the tasks of dropped shots as well. The plan filters them by `kept_shot_ids`,
  // the writing pass by its shot map.
  s.media_task_order = by_id_then_created(package.media_tasks);
  s.variant_order = by_id_then_created(package.film_variants);
  s.variant_kept.resize(package.film_variants.size());
  for (std::size_t i = 0; i < package.film_variants.size(); ++i) {
    s.variant_kept[i] = s.chapter_ids.contains(package.film_variants[i].chapter_id);
    if (s.variant_kept[i]) s.kept_variant_ids.insert(package.film_variants[i].id);
  }
  // Film tasks are ordered but not filtered here; both later passes test the chapter and the
  // variant themselves.
  s.film_task_order = by_id_then_created(package.film_tasks);
  if (package.project.bgm_path) s.project_bgm_path = non_empty_trimmed(*package.project.bgm_path);
  return s;
}

// Each per-record list gets the length of its package list, and an entry stays absent when the
// record has no media, is not kept, or the extractor answers no name. An extractor error, unlike
// an absent name, ends the whole plan.
Result<PackageMediaPlan> plan_package_media(const ProjectPackage& package, const PackageSelection& selection,
                                            MediaExtractor& extractor) {
  PackageMediaPlan plan;
  if (package.project.cover_path) {
    QN_TRY(plan.cover, extractor.extract(*package.project.cover_path));
  }
  // The work's own music travels with it (also when no variant plays it).
  if (selection.project_bgm_path) {
    QN_TRY(plan.project_bgm, extractor.extract_once(*selection.project_bgm_path));
  }
  plan.character_refs.resize(package.characters.size());
  for (std::size_t i = 0; i < package.characters.size(); ++i) {
    if (const auto& ref = package.characters[i].ref_image_path) {
      QN_TRY(plan.character_refs[i], extractor.extract(*ref));
    }
  }
  plan.shot_images.resize(package.storyboard_shots.size());
  plan.shot_candidates.resize(package.storyboard_shots.size());
  for (std::size_t i = 0; i < package.storyboard_shots.size(); ++i) {
    // A skipped shot keeps an absent picture and an empty candidate list, which `restore_shots`
    // does not read because it skips the same positions.
    if (!selection.shot_kept[i]) continue;
    const StoryboardShot& shot = package.storyboard_shots[i];
    if (shot.image_path) {
      QN_TRY(plan.shot_images[i], extractor.extract_once(*shot.image_path));
    }
    const auto group = selection.candidate_groups.find(shot.id);
    if (group == selection.candidate_groups.end()) continue;
    for (std::size_t index : group->second) {
      QN_TRY(OptionalName name, extractor.extract_once(package.shot_images[index].path));
      // An absent name is pushed too, so that entry k here still belongs to entry k of the shot's
      // candidate group. Leaving it out would pair later files with the wrong candidate's source
      // and prompt.
      plan.shot_candidates[i].push_back(std::move(name));
    }
  }
  plan.media_results.resize(package.media_tasks.size());
  for (std::size_t index : selection.media_task_order) {
    const MediaTask& task = package.media_tasks[index];
    // Skips the extraction of files whose task will not be written, so they do not land in the
    // import's folder.
    if (!selection.kept_shot_ids.contains(task.shot_id) || !task.result_path) continue;
    QN_TRY(plan.media_results[index], extractor.extract(*task.result_path));
  }
  plan.variant_own_bgm.resize(package.film_variants.size());
  plan.variant_project_bgm.resize(package.film_variants.size());
  for (std::size_t index : selection.variant_order) {
    if (!selection.variant_kept[index]) continue;
    const ordered_json& params = package.film_variants[index].params;
    // A variant has either its own file (`mode` "file") or the work's music (`mode` blank or
    // "inherit"), so at most one of the two entries is filled for it.
    if (auto own = variant_bgm_file_path(params)) {
      QN_TRY(plan.variant_own_bgm[index], extractor.extract_once(*own));
    }
    if (variant_uses_project_bgm(params) && selection.project_bgm_path) {
      // This is the path already extracted for the work itself; `extract_once` lets the work and
      // its inheriting variants share one file.
      QN_TRY(plan.variant_project_bgm[index], extractor.extract_once(*selection.project_bgm_path));
    }
  }
  plan.film_results.resize(package.film_tasks.size());
  for (std::size_t index : selection.film_task_order) {
    const FilmTask& task = package.film_tasks[index];
    if (!selection.chapter_ids.contains(task.chapter_id) || !task.result_path) continue;
    // A task without a variant needs just its chapter; one that names a variant needs that variant
    // to arrive as well.
    if (task.variant_id && !selection.kept_variant_ids.contains(*task.variant_id)) continue;
    QN_TRY(plan.film_results[index], extractor.extract(*task.result_path));
  }
  return plan;
}

namespace {

// Keeps the owning product beside the new point id, so a shot's binding can be checked against the
// work's product without a query.
struct PointTarget {
  std::int64_t point_id = 0;
  std::int64_t product_id = 0;
};

// Writes one package through the caller's connection. It holds references to its inputs, which
// must outlive it, and is meant for a single `run`, since that moves the result out and the id
// maps are not cleared.
class Restorer {
 public:
  // Warnings gathered before the restore come first in the result; those of the steps below are
  // appended. The reported title is the packed one, even when the stored row gets the fallback
  // title.
  Restorer(database::Connection& c, const ProjectPackage& package, const PackageSelection& selection,
           const PackageMediaPlan& plan, std::vector<std::string> warnings)
      : c_(c), package_(package), selection_(selection), plan_(plan) {
    result_.warnings = std::move(warnings);
    result_.title = package.project.title;
  }

  // The order of steps is a dependency chain. The project row gives the id used in rows and media
  // paths; products precede the binding in the settings; chapters precede timeline and shots;
  // shots, points and products precede ignores; shots precede media tasks and variants; variants
  // precede film tasks. A step moved ahead of what it needs would find empty maps and drop
  // references.
  Result<PackageImportResult> run(const std::vector<PreparedProduct>& products) {
    QN_CHECK(create_project());
    QN_CHECK(restore_products(products));
    QN_CHECK(restore_project_settings());
    QN_CHECK(restore_chapters());
    QN_CHECK(restore_characters());
    QN_CHECK(restore_worldbuilding_and_timeline());
    QN_CHECK(restore_shots());
    QN_CHECK(restore_ignores());
    QN_CHECK(restore_media_tasks());
    QN_CHECK(restore_variants());
    QN_CHECK(restore_film_tasks());
    // This counts distinct package ids, so two chapters sharing an id count as one. The three
    // counts below are list sizes, which hold because each of those records is either inserted or
    // its failure ends the restore.
    result_.chapters = static_cast<std::int64_t>(chapter_map_.size());
    result_.characters = static_cast<std::int64_t>(package_.characters.size());
    result_.worldbuilding = static_cast<std::int64_t>(package_.worldbuilding.size());
    result_.timeline = static_cast<std::int64_t>(package_.timeline.size());
    return std::move(result_);
  }

 private:
  // Needs `project_id_`, so it is of use only after `create_project`. With the new id 12, "a.png"
  // becomes "imported_media/12/a.png"; an absent name stays absent, which callers take as "no file
  // arrived".
  OptionalName media_path(const OptionalName& file_name) const {
    if (!file_name) return std::nullopt;
    return fmt::format("imported_media/{}/{}", project_id_, *file_name);
  }

  Status create_project() {
    const Project& p = package_.project;
    // The exporting database's product id and the music fields are not part of this input;
    // `restore_project_settings` sets them once the products have new ids.
    ProjectInput input = packed_input<ProjectInput>(p);
    // The test is made on the trimmed title, so one made of blanks also gets the fallback.
    if (trim_unicode_whitespace(p.title).empty()) input.title = "导入作品";
    // The copied value is a path of the exporting installation; it must not reach the new row.
    input.cover_path.reset();  // the cover arrives with the media
    QN_TRY(project_id_, insert_project_row(c_, input));
    result_.project_id = project_id_;
    return {};
  }

  Status restore_products(const std::vector<PreparedProduct>& products) {
    // Leaving before the room check lets a package without products import whatever the state of
    // the product library.
    if (products.empty()) return {};
    // Checks room for the whole batch before the first product is inserted.
    QN_CHECK(check_product_library_room(c_, products.size()));
    CatalogueInserter insert(c_);
    for (const PreparedProduct& product : products) {
      QN_TRY(std::int64_t new_product, insert.product(product.input));
      // Keyed by the package's id, since that is what the project, the shots and the ignores refer
      // to.
      product_map_[product.package_id] = new_product;
      for (const auto& [package_point, input] : product.points) {
        QN_TRY(std::int64_t new_point, insert.point(new_product, input));
        point_map_[package_point] = PointTarget{new_point, new_product};
      }
    }
    return {};
  }

  // Runs after the products because the work's binding must name a new product id. When the packed
  // product did not arrive, the work stays unbound and `bound_product_` stays empty, which makes
  // `restore_shots` clear point bindings.
  Status restore_project_settings() {
    const Project& p = package_.project;
    if (p.product_id)
      if (const auto bound = product_map_.find(*p.product_id); bound != product_map_.end()) {
        QN_CHECK(database::update_live_column(c_, {"project", "product_id"}, project_id_, bound->second));
        bound_product_ = bound->second;
      }
    if (const auto cover = media_path(plan_.cover))
      QN_CHECK(database::update_live_column(c_, {"project", "cover_path"}, project_id_, *cover));
    // The work's music and its volume come along with the work.
    if (const auto music = media_path(plan_.project_bgm)) {
      // Music and volume are set as a pair: without an extracted file neither is touched, and the
      // row keeps what the insert gave it.
      QN_CHECK(database::update_live_column(c_, {"project", "bgm_path"}, project_id_, *music));
      QN_CHECK(database::update_live_column(c_, {"project", "bgm_volume"}, project_id_, clamp_volume(p.bgm_volume)));
    }
    return {};
  }

  Status restore_chapters() {
    for (const Chapter& chapter : package_.chapters) {
      // `content` is exempt from trimming, so leading indents and blank lines of the chapter text
      // survive.
      ChapterInput input = packed_input<ChapterInput>(chapter, {"content"});
      input.project_id = project_id_;
      // The packed word count is passed on as it stands, not counted again here.
      QN_TRY(std::int64_t id, insert_chapter_row(c_, input, chapter.word_count));
      // If two chapters share a package id, both rows are inserted and later references go to the
      // last one.
      chapter_map_[chapter.id] = id;
      if (auto summary = non_empty_trimmed(chapter.summary))
        QN_CHECK(database::update_live_column(c_, {"chapter", "summary"}, id, *summary));
    }
    return {};
  }

  Status restore_characters() {
    // Goes by position because the reference pictures in the plan are aligned with the character
    // list. No id map is kept, as no later step looks a character up.
    for (std::size_t i = 0; i < package_.characters.size(); ++i) {
      const Character& character = package_.characters[i];
      CharacterInput input = packed_input<CharacterInput>(character);
      input.project_id = project_id_;
      QN_TRY(std::int64_t id, insert_character_row(c_, input));
      // Blank texts cause no update, so the column keeps the value from the insert.
      if (auto prompt = non_empty_trimmed(character.image_prompt))
        QN_CHECK(database::update_live_column(c_, {"character", "image_prompt"}, id, *prompt));
      if (auto voice = non_empty_trimmed(character.voice_id))
        QN_CHECK(database::update_live_column(c_, {"character", "voice_id"}, id, *voice));
      if (auto style = non_empty_trimmed(character.voice_style))
        QN_CHECK(database::update_live_column(c_, {"character", "voice_style"}, id, *style));
      if (const auto ref = media_path(plan_.character_refs[i]))
        QN_CHECK(database::update_live_column(c_, {"character", "ref_image_path"}, id, *ref));
    }
    return {};
  }

  Status restore_worldbuilding_and_timeline() {
    for (const Worldbuilding& entry : package_.worldbuilding) {
      WorldbuildingInput input = packed_input<WorldbuildingInput>(entry);
      input.project_id = project_id_;
      QN_CHECK(insert_worldbuilding_row(c_, input));
    }
    for (const Timeline& event : package_.timeline) {
      TimelineInput input = packed_input<TimelineInput>(event);
      input.project_id = project_id_;
      // The packed input carries the old chapter id, which could match some other work's chapter
      // in this database. It is cleared first and set again only through the map; an event whose
      // chapter is not in the package is kept without a link.
      input.related_chapter_id.reset();
      if (event.related_chapter_id)
        if (const auto mapped = chapter_map_.find(*event.related_chapter_id); mapped != chapter_map_.end())
          input.related_chapter_id = mapped->second;
      QN_CHECK(insert_timeline_row(c_, input));
    }
    return {};
  }

  // Answers the id of the shot's live row with this path, or inserts one. Package images with the
  // same path share one extracted file, so a second candidate can arrive with a path already
  // stored; the first row then stands, and the later source, prompt and seed are not written.
  Result<std::int64_t> insert_candidate(std::int64_t shot_id, const std::string& path, std::string_view source,
                                        const std::string& prompt, const OptionalName& seed) {
    QN_TRY(auto existing,
           c_.prepare("SELECT id FROM shot_image WHERE shot_id = ?1 AND path = ?2 AND deleted_at IS NULL "
                      "LIMIT 1"));
    QN_CHECK(existing.bind_all(shot_id, path));
    QN_TRY(bool found, existing.step());
    if (found) return database::single_column<std::int64_t>(existing.row());
    // The provider is left NULL because providers are not part of the package.
    return insert_bound(c_,
                        "INSERT INTO shot_image (shot_id, path, source, prompt_snapshot, seed, provider_id) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, NULL)",
                        shot_id, path, source, prompt, seed);
  }

  Status restore_shots() {
    for (std::size_t i = 0; i < package_.storyboard_shots.size(); ++i) {
      if (!selection_.shot_kept[i]) continue;
      const StoryboardShot& shot = package_.storyboard_shots[i];
      std::optional<std::int64_t> point;
      if (shot.point_id)
        if (const auto mapped = point_map_.find(*shot.point_id); mapped != point_map_.end()) {
          // A point is kept only if it belongs to the product the work is bound to. If the work is
          // bound to new product 5 and the point maps to product 6, the binding is cleared with a
          // warning; a point missing from the map is cleared without one.
          if (bound_product_ && mapped->second.product_id == *bound_product_) point = mapped->second.point_id;
          else
            result_.warnings.push_back(
                fmt::format("分镜（原 id {}）的卖点绑定指向本作品未绑定的商品，已清除该绑定", shot.id));
        }
      const std::string_view source = trim_unicode_whitespace(shot.source);
      StoryboardShotInput input = packed_input<StoryboardShotInput>(shot);
      input.project_id = project_id_;
      // `at` finds an entry for each kept shot, because the selection kept it for having a listed
      // chapter and `restore_chapters` has mapped all listed chapters.
      input.chapter_id = chapter_map_.at(shot.chapter_id);
      // The trimmed source must be one of three known values: " user " is stored as "user",
      // anything else, blank included, as "legacy".
      input.source = (source == "ai" || source == "user" || source == "import") ? std::string(source) : "legacy";
      input.point_id = point;
      QN_TRY(std::int64_t id, insert_storyboard_shot_row(c_, input));
      ++result_.shots;
      shot_map_[shot.id] = id;

      const OptionalName image = media_path(plan_.shot_images[i]);
      bool image_among_candidates = false;
      const auto group = selection_.candidate_groups.find(shot.id);
      if (group != selection_.candidate_groups.end()) {
        for (std::size_t k = 0; k < group->second.size(); ++k) {
          // The k-th planned name belongs to the k-th index of the group, as `plan_package_media`
          // pushed one per candidate.
          const OptionalName path = media_path(plan_.shot_candidates[i][k]);
          if (!path) continue;
          const ShotImage& candidate = package_.shot_images[group->second[k]];
          // Compared without trimming, unlike the shot's own source, and the fallback is "ai", not
          // "legacy".
          const std::string_view kept_source =
              candidate.source == "user" || candidate.source == "import" ? std::string_view(candidate.source) : "ai";
          QN_CHECK(insert_candidate(id, *path, kept_source, candidate.prompt_snapshot, candidate.seed));
          if (image && *path == *image) image_among_candidates = true;
        }
      }
      // Makes sure the shot's current picture also exists as a candidate row. It is added just
      // when no packed candidate has the same path, with the shot's own prompt and seed, so a
      // packed candidate's details take precedence.
      if (image && !image_among_candidates) QN_CHECK(insert_candidate(id, *image, "ai", shot.image_prompt, shot.seed));
      // Picture, status and seed are set from the package after the insert. When the picture was
      // not extracted, NULL is bound, so no path of the exporting installation remains.
      QN_CHECK(execute_bound(c_,
                             "UPDATE storyboard_shot SET image_path = ?2, status = ?3, seed = ?4, "
                             "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                             id, image, shot.status, shot.seed));
    }
    return {};
  }

  // Runs after shots, chapters and products because each ignore must point at a new id, and
  // because validation is given the open connection and the new ids.
  Status restore_ignores() {
    ImportWarnings warnings;
    std::unordered_set<compliance::IgnoreKey, compliance::IgnoreKeyHash> stored;
    for (const ComplianceIgnore& ignore : package_.compliance_ignores) {
      std::optional<std::int64_t> target;
      // Leaves `target` empty when the map has no entry, which drops the ignore further down.
      const auto through = [&](const std::unordered_map<std::int64_t, std::int64_t>& map) {
        if (const auto found = map.find(ignore.target_id); found != map.end()) target = found->second;
      };
      if (ignore.target_kind == "shot") {
        through(shot_map_);
      } else if (ignore.target_kind == "chapter") {
        through(chapter_map_);
      } else if (ignore.target_kind == "product") {
        through(product_map_);
      } else if (ignore.target_kind == "point") {
        if (const auto found = point_map_.find(ignore.target_id); found != point_map_.end())
          target = found->second.point_id;
      } else if (ignore.target_kind == "project") {
        target = project_id_;
      } else {
        // A kind not handled above keeps its id as written and is left to the validation to judge.
        target = ignore.target_id;
      }
      // The ignored item did not arrive, so the record is dropped without a warning.
      if (!target) continue;
      // Every field as written, in the new work and at the new target.
      auto input = record_from_fields<compliance::ComplianceIgnoreInput>(ignore);
      input.project_id = project_id_;
      input.target_id = *target;
      auto valid = compliance::validate_compliance_ignore(c_, input);
      if (!valid) {
        // NotFound and InvalidInput concern this one record and become a warning; any other error,
        // such as one from the database, ends the restore.
        const AppError& error = valid.error();
        if (error.kind != AppErrorKind::NotFound && error.kind != AppErrorKind::InvalidInput)
          return fail(std::move(valid).error());
        warnings.push(fmt::format("合规忽略记录（原 id {}，词「{}」）没有导入，这一处在新作品里会照常提示：{}",
                                  ignore.id, clip_text(ignore.term, 20), clip_text(error.text, 200)));
        continue;
      }
      // The key is built from the validated record, not the packed one, and with new target ids.
      // Records that differed in the package can therefore coincide here, as two "project" ignores
      // with different old ids do, since both now point at the new work.
      compliance::IgnoreKey key =
          compliance::make_ignore_key(valid->target_kind, valid->field.value_or(""), valid->target_id, valid->term);
      // `insert` answers false for a key already seen, so the first of several equal ignores is
      // stored and the rest are passed over.
      if (!stored.insert(std::move(key)).second) continue;
      QN_CHECK(compliance::insert_compliance_ignore(c_, *valid));
    }
    for (std::string& text : warnings.finish()) result_.warnings.push_back(std::move(text));
    return {};
  }

  Status restore_media_tasks() {
    for (std::size_t index : selection_.media_task_order) {
      const MediaTask& task = package_.media_tasks[index];
      const auto shot = shot_map_.find(task.shot_id);
      if (shot == shot_map_.end()) continue;
      // Tasks start as pending with no provider, whatever status was packed.
      QN_TRY(std::int64_t id, insert_bound(c_,
                                           "INSERT INTO media_task (shot_id, kind, provider_id, status) "
                                           "VALUES (?1, ?2, NULL, 'pending')",
                                           shot->second, task.kind));
      // Only a task whose result file arrived becomes done; the others stay pending with no result
      // path.
      if (const auto result = media_path(plan_.media_results[index]))
        QN_CHECK(execute_bound(c_,
                               "UPDATE media_task SET status = 'done', result_path = ?2, error = NULL, "
                               "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                               id, *result));
    }
    return {};
  }

  // Opening and shuffle shots through the shot map; music through the plan.
  ordered_json remapped_params(const FilmVariant& variant, std::size_t index, const std::string& name) {
    // Later code looks keys up in the params, so a value that is not an object is replaced by a
    // minimal one.
    if (!variant.params.is_object()) {
      result_.warnings.push_back(fmt::format("成片变体「{}」的参数不是 JSON 对象，已按全部默认导入", name));
      return ordered_json{{"version", 1}};
    }
    // Works on a copy, as the package is const and keeps its old ids.
    ordered_json params = variant.params;
    // A value that is not an integer cannot be looked up and stays as written.
    if (const auto opening = params.find("opening_shot_id"); opening != params.end() && opening->is_number_integer()) {
      const auto old_id = opening->get<std::int64_t>();
      if (const auto mapped = shot_map_.find(old_id); mapped != shot_map_.end()) {
        *opening = mapped->second;
      } else {
        // Erasing invalidates `opening`, which is why `old_id` was read out beforehand.
        params.erase("opening_shot_id");
        result_.warnings.push_back(fmt::format("成片变体「{}」的开场镜（原分镜 id {}）不在包里，已清除", name, old_id));
      }
    }
    // Order is kept, and all missing ids go into one warning. If shot 4 is now 31 and shot 9 did
    // not arrive, [4, "x", 9] becomes [31] and the warning names 9; "x" is dropped without
    // mention.
    if (const auto shuffle = params.find("shuffle_shot_ids"); shuffle != params.end() && shuffle->is_array()) {
      ordered_json kept = ordered_json::array();
      std::vector<std::string> missing;
      for (const ordered_json& item : *shuffle) {
        if (!item.is_number_integer()) continue;
        const auto old_id = item.get<std::int64_t>();
        if (const auto mapped = shot_map_.find(old_id); mapped != shot_map_.end()) kept.push_back(mapped->second);
        else missing.push_back(std::to_string(old_id));
      }
      *shuffle = std::move(kept);
      if (!missing.empty())
        result_.warnings.push_back(
            fmt::format("成片变体「{}」的可乱序镜头里原分镜 id {} 不在包里，已移除", name, fmt::join(missing, "、")));
    }
    if (variant_bgm_file_path(params)) {
      if (const auto music = media_path(plan_.variant_own_bgm[index])) {
        // The two index steps create nothing here: a path was just found, so `bgm` is an object
        // with a `path`.
        params["bgm"]["path"] = *music;
      } else {
        result_.warnings.push_back(fmt::format(
            "成片变体「{}」指定的背景音乐文件没有随包导入，已保留原路径；如在别的电脑上渲染会提示文件不存在，请重新选择",
            name));
      }
    }
    return params;
  }

  // Fixes each variant's music within its own params, so an arriving variant plays the extracted
  // file without looking at the work's setting. Must follow `restore_shots`, whose map translates
  // the shot ids in the params.
  Status restore_variants() {
    const double project_volume = clamp_volume(package_.project.bgm_volume);
    for (std::size_t index : selection_.variant_order) {
      const FilmVariant& variant = package_.film_variants[index];
      const std::string name(trim_unicode_whitespace(variant.name));
      if (!selection_.variant_kept[index]) {
        result_.warnings.push_back(fmt::format("成片变体「{}」所属章节不在包里，已跳过", name));
        continue;
      }
      ordered_json params = remapped_params(variant, index, name);
      if (variant_uses_project_bgm(params)) {
        // If the work had no music, an inheriting variant is left inheriting and no warning is
        // given.
        if (selection_.project_bgm_path) {
          if (const auto music = media_path(plan_.variant_project_bgm[index])) {
            const auto existing = params.find("bgm");
            // Starts from the existing `bgm` object so that its other keys survive; `mode`,
            // `path`, `volume` and `origin` are then overwritten.
            ordered_json bgm = existing != params.end() && existing->is_object() ? *existing : ordered_json::object();
            const auto volume = bgm.find("volume");
            // The variant's own numeric volume wins over the work's, and the result is clamped.
            // With a work volume of 0.4, no volume or the text "loud" gives 0.4, while 1.5 gives
            // 1.0.
            const double raw =
                volume != bgm.end() && volume->is_number() ? volume->get<double>() : package_.project.bgm_volume;
            bgm["mode"] = "file";
            bgm["path"] = *music;
            bgm["volume"] = clamp_volume(raw);
            bgm["origin"] = "project";
            params["bgm"] = std::move(bgm);
          } else {
            result_.warnings.push_back(fmt::format(
                "成片变体「{}」沿用作品背景音乐，但工程包里没有该音乐文件（导出时未勾选媒体或旧版工程包），导入后这个变体没有背景音乐",
                name));
          }
        }
      } else if (const auto bgm = params.find("bgm"); bgm != params.end() && bgm->is_object()) {
        // A variant with its own file but no numeric volume gets the work's clamped volume written
        // in; a number is kept as packed. Other modes are left alone.
        const auto mode = bgm->find("mode");
        const auto volume = bgm->find("volume");
        if (mode != bgm->end() && mode->is_string() &&
            trim_unicode_whitespace(mode->get_ref<const std::string&>()) == "file" &&
            (volume == bgm->end() || !volume->is_number()))
          (*bgm)["volume"] = project_volume;
      }
      // A blank name becomes one built from the package id, such as "变体 7"; a longer one is cut to
      // 40 Unicode scalar values, so no character is split inside its UTF-8 bytes.
      const std::string stored_name =
          name.empty() ? fmt::format("变体 {}", variant.id) : std::string(take_scalar_values(name, 40));
      std::string params_text;
      // `dump` throws on text that is not valid UTF-8. The exception is turned into an error here
      // so that it leaves through the same Result path as the other failures.
      try {
        params_text = params.dump();
      } catch (const nlohmann::json::exception& error) {
        return fail(AppError::json(error.what()));
      }
      QN_TRY(std::int64_t id, insert_bound(c_,
                                           "INSERT INTO film_variant (project_id, chapter_id, name, params, seed) "
                                           "VALUES (?1, ?2, ?3, ?4, ?5)",
                                           project_id_, chapter_map_.at(variant.chapter_id), stored_name, params_text,
                                           variant.seed & kSeedMask));
      // Film tasks find their variant through this entry; skipped variants have none.
      variant_map_[variant.id] = id;
    }
    return {};
  }

  Status restore_film_tasks() {
    for (std::size_t index : selection_.film_task_order) {
      const FilmTask& task = package_.film_tasks[index];
      const auto chapter = chapter_map_.find(task.chapter_id);
      if (chapter == chapter_map_.end()) continue;
      std::optional<std::int64_t> variant;
      if (task.variant_id) {
        const auto mapped = variant_map_.find(*task.variant_id);
        // A task of a missing variant is skipped, not stored without one, since it would then pass
        // for a film of the plain chapter.
        if (mapped == variant_map_.end()) {
          result_.warnings.push_back(fmt::format("成片任务（原 id {}）所属的变体不在包里，已跳过", task.id));
          continue;
        }
        variant = mapped->second;
      }
      QN_TRY(std::int64_t id, insert_bound(c_,
                                           "INSERT INTO film_task (project_id, chapter_id, status, variant_id) "
                                           "VALUES (?1, ?2, 'pending', ?3)",
                                           project_id_, chapter->second, variant));
      // Three outcomes: with a film file the task is done; without one, a variant's task is marked
      // failed with a text saying the film did not come along; a task without a variant stays
      // pending.
      if (const auto film = media_path(plan_.film_results[index])) {
        QN_CHECK(execute_bound(c_,
                               "UPDATE film_task SET status = 'done', result_path = ?2, error = NULL, "
                               "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                               id, *film));
      } else if (variant) {
        QN_CHECK(execute_bound(c_,
                               "UPDATE film_task SET status = 'failed', error = ?2, "
                               "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                               id, std::string_view("成片文件未随工程包导入")));
      }
      // The fingerprint is carried over unchanged, and just for tasks tied to a variant.
      if (variant && task.input_fingerprint)
        QN_CHECK(execute_bound(c_, "UPDATE film_task SET input_fingerprint = ?2 WHERE id = ?1", id,
                               *task.input_fingerprint));
    }
    return {};
  }

  // The connection and the three inputs below are borrowed, not owned.
  database::Connection& c_;
  const ProjectPackage& package_;
  const PackageSelection& selection_;
  const PackageMediaPlan& plan_;
  PackageImportResult result_;
  // Zero until `create_project` has run; media paths and child rows are built from it.
  std::int64_t project_id_ = 0;
  // The new id, not the packed one; empty when the work has no product or its product did not
  // arrive.
  std::optional<std::int64_t> bound_product_;
  // This map and those below are keyed by package id and hold ids of this database. Each is filled
  // by the step that inserts the records and read by later steps.
  std::unordered_map<std::int64_t, std::int64_t> product_map_;
  std::unordered_map<std::int64_t, PointTarget> point_map_;
  std::unordered_map<std::int64_t, std::int64_t> chapter_map_;
  std::unordered_map<std::int64_t, std::int64_t> shot_map_;
  std::unordered_map<std::int64_t, std::int64_t> variant_map_;
};

}  // namespace

// A failing step returns its error at once and leaves the rows written before it in place, so
// undoing them rests with the caller's transaction.
Result<PackageImportResult> restore_package_records(database::Connection& connection, const ProjectPackage& package,
                                                    const PackageSelection& selection, const PackageMediaPlan& plan,
                                                    const std::vector<PreparedProduct>& products,
                                                    std::vector<std::string> warnings) {
  return Restorer(connection, package, selection, plan, std::move(warnings)).run(products);
}

}  // namespace quarnelle
