/*
 * Carries a character's new name through the texts of a work: its summary, chapters, character
 * cards, worldbuilding, timeline and storyboard shots. sync_character_rename trims and checks the
 * names, then runs every rewrite in one transaction. Free text is replaced wherever the old name
 * occurs, while shot casts and speakers change only when the whole name matches. Each step loads
 * its rows first and then updates just those with a hit; sets of row ids keep a row touched by two
 * steps from being counted twice.
 */
#include "services/story_bible/character_rename.h"

#include <array>

#include <fmt/format.h>

#include "database/json_columns.h"
#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

using database::Connection;
using database::Statement;

// Counted in Unicode scalar values, not bytes: a single Chinese character takes three bytes in
// UTF-8 but still counts as one and is refused.
constexpr std::size_t kShortestRenamableName = 2;

// The card's name and role are not in this list, so the rename leaves both columns as they are.
// The traits are handled apart because they are stored as a JSON list.
constexpr std::array<std::string_view, 6> kCharacterTextColumns = {"one_liner", "appearance", "personality",
                                                                   "relations", "notes",      "image_prompt"};
constexpr std::array<std::string_view, 2> kWorldbuildingColumns = {"term", "description"};
constexpr std::array<std::string_view, 2> kTimelineColumns = {"time_label", "event"};
// The characters and speaker columns are left out because they hold names, not prose, and need
// whole-name matching.
constexpr std::array<std::string_view, 7> kShotTextColumns = {"scene",        "action",       "dialogue", "narration",
                                                              "image_prompt", "video_prompt", "notes"};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The replacement is done in SQL. The instr condition keeps a summary without the old name out of
// the update, so its updated_at does not move and the count is 0.
Result<std::int64_t> rename_in_project_summary(Connection& c, std::int64_t project_id, std::string_view from,
                                               std::string_view to) {
  QN_TRY(std::uint64_t changed, execute_bound(c,
                                              "UPDATE project SET summary = replace(summary, ?2, ?3), "
                                              "updated_at = datetime('now', 'localtime') "
                                              "WHERE id = ?1 AND deleted_at IS NULL AND instr(summary, ?2) > 0",
                                              project_id, from, to));
  return static_cast<std::int64_t>(changed);
}

// The old texts of one chapter, kept in memory so that the version row and the rewritten chapter
// both start from the same values.
struct ChapterTexts {
  std::int64_t id = 0;
  std::string title, outline, summary, content;
  std::int64_t word_count = 0;
};

// Rewrites the chapters; answers {chapters rewritten, versions made}.
Result<std::pair<std::int64_t, std::int64_t>> rename_in_chapters(Connection& c, std::int64_t project_id,
                                                                 std::string_view from, std::string_view to) {
  QN_TRY(Statement select, c.prepare("SELECT id, title, outline, summary, content, word_count FROM chapter "
                                     "WHERE project_id = ?1 AND deleted_at IS NULL"));
  QN_CHECK(select.bind(1, project_id));
  // All chapters are collected before the first write, so the updates below cannot disturb a
  // SELECT that is still being stepped through.
  QN_TRY(auto chapters, database::collect_rows(select, [](const database::Row& row) -> Result<ChapterTexts> {
           ChapterTexts ch;
           QN_CHECK(database::RowReader(row).read(ch.id, ch.title, ch.outline, ch.summary, ch.content, ch.word_count));
           return ch;
         }));

  std::int64_t rewritten = 0;
  std::int64_t snapshots = 0;
  for (const ChapterTexts& ch : chapters) {
    // A hit in the body is kept apart from the other hits because only a changed body needs a
    // version; a new title, outline or summary alone makes none.
    bool content_hit = contains(ch.content, from);
    if (!content_hit && !contains(ch.title, from) && !contains(ch.outline, from) && !contains(ch.summary, from)) {
      continue;
    }
    if (content_hit) {
      QN_TRY(Statement snapshot, c.prepare("INSERT INTO chapter_version (chapter_id, title, content, word_count, "
                                           "source) VALUES (?1, ?2, ?3, ?4, ?5)"));
      // The version gets the title, body and word count from before the rename. The outline and
      // summary are not part of it, so their old wording is not kept there.
      QN_CHECK(snapshot.bind_all(ch.id, ch.title, ch.content, ch.word_count, "rename"));
      QN_CHECK(snapshot.run());
      ++snapshots;
    }
    // Kept in a variable because the word count must be taken from the new body: a longer or
    // shorter name can change it.
    std::string content = replace_all_occurrences(ch.content, from, to);
    QN_TRY(Statement update, c.prepare("UPDATE chapter SET title = ?2, outline = ?3, summary = ?4, content = ?5, "
                                       "word_count = ?6, updated_at = datetime('now', 'localtime') WHERE id = ?1"));
    QN_CHECK(update.bind_all(
        ch.id, replace_all_occurrences(ch.title, from, to), replace_all_occurrences(ch.outline, from, to),
        replace_all_occurrences(ch.summary, from, to), content, static_cast<std::int64_t>(count_words(content))));
    QN_CHECK(update.run());
    ++rewritten;
  }
  return std::pair{rewritten, snapshots};
}

// Adds to the set the caller already filled from the card's text columns, so a card with hits in
// both its notes and its traits counts once.
Status rename_in_traits(Connection& c, std::int64_t project_id, std::string_view from, std::string_view to,
                        std::set<std::int64_t>& changed) {
  QN_TRY(Statement select, c.prepare("SELECT id, traits FROM character WHERE project_id = ?1 AND deleted_at IS NULL"));
  QN_CHECK(select.bind(1, project_id));
  QN_TRY(auto rows,
         database::collect_rows(select, [](const database::Row& row) -> Result<std::pair<std::int64_t, std::string>> {
           std::pair<std::int64_t, std::string> id_and_traits;
           QN_CHECK(database::RowReader(row).read(id_and_traits.first, id_and_traits.second));
           return id_and_traits;
         }));
  for (auto& [id, stored] : rows) {
    // Traits that are not a list of texts read as none, so the card is left alone.
    std::vector<std::string> traits = parse_lenient_text_list(stored);
    // The name may be part of a trait: renaming "Lin" to "Mei" turns "rival of Lin" into "rival of
    // Mei". Without a hit the stored text is not rewritten, not even to normalise its JSON.
    bool hit = false;
    for (const auto& trait : traits) hit = hit || contains(trait, from);
    if (!hit) continue;
    for (auto& trait : traits) trait = replace_all_occurrences(trait, from, to);
    QN_TRY(Statement update, c.prepare("UPDATE character SET traits = ?2, "
                                       "updated_at = datetime('now', 'localtime') WHERE id = ?1"));
    // Replacing inside the parsed texts and writing the list out again keeps the JSON valid, even
    // when the new name contains a quote or a backslash.
    QN_CHECK(update.bind_all(id, text_list_to_json(traits).dump()));
    QN_CHECK(update.run());
    changed.insert(id);
  }
  return {};
}

struct ShotCast {
  std::int64_t id = 0;
  std::string characters;
  std::string speaker;
};

// Compares whole trimmed names, unlike the free-text steps: renaming "Lin" changes the cast entry
// " Lin " but leaves "Linda" alone. The ids go into the set of shots already changed by their
// texts.
Status rename_in_shot_casts(Connection& c, std::int64_t project_id, std::string_view from, std::string_view to,
                            std::set<std::int64_t>& changed) {
  QN_TRY(Statement select, c.prepare("SELECT id, characters, speaker FROM storyboard_shot "
                                     "WHERE project_id = ?1 AND deleted_at IS NULL"));
  QN_CHECK(select.bind(1, project_id));
  QN_TRY(auto shots, database::collect_rows(select, [](const database::Row& row) -> Result<ShotCast> {
           ShotCast shot;
           QN_CHECK(database::RowReader(row).read(shot.id, shot.characters, shot.speaker));
           return shot;
         }));
  for (const ShotCast& shot : shots) {
    std::vector<std::string> cast = parse_lenient_text_list(shot.characters);
    bool cast_hit = false;
    for (const auto& name : cast) cast_hit = cast_hit || trim_unicode_whitespace(name) == from;
    bool speaker_hit = trim_unicode_whitespace(shot.speaker) == from;
    if (!cast_hit && !speaker_hit) continue;
    cast = replace_name_in_list(std::move(cast), from, to);
    // A speaker that does not match is written back untrimmed, exactly as it was read.
    std::string speaker = speaker_hit ? std::string(to) : shot.speaker;
    QN_TRY(Statement update, c.prepare("UPDATE storyboard_shot SET characters = ?2, speaker = ?3, "
                                       "updated_at = datetime('now', 'localtime') WHERE id = ?1"));
    QN_CHECK(update.bind_all(shot.id, text_list_to_json(cast).dump(), speaker));
    QN_CHECK(update.run());
    changed.insert(shot.id);
  }
  return {};
}

// Expects the lock to be held and a transaction to be open. It neither commits nor rolls back: the
// first failing step returns its error and leaves the transaction to the caller.
Result<RenameSyncResult> rename_in_transaction(Connection& c, std::int64_t project_id, std::string_view from,
                                               std::string_view to) {
  RenameSyncResult result;
  QN_TRY(result.project, rename_in_project_summary(c, project_id, from, to));
  QN_TRY(auto chapter_counts, rename_in_chapters(c, project_id, from, to));
  // The two counts differ when the name occurs only outside a body: three chapters rewritten, one
  // of them in its body, give chapters 3 and contents 1.
  result.chapters = chapter_counts.first;
  result.contents = chapter_counts.second;

  QN_TRY(auto characters, rename_character_everywhere(c, "character", kCharacterTextColumns, project_id, from, to));
  QN_CHECK(rename_in_traits(c, project_id, from, to, characters));
  QN_TRY(auto terms, rename_character_everywhere(c, "worldbuilding", kWorldbuildingColumns, project_id, from, to));
  QN_TRY(auto events, rename_character_everywhere(c, "timeline", kTimelineColumns, project_id, from, to));
  // Each table has its own set because ids are unique only within a table: character 3 and term 3
  // are two changed settings, which a shared set would count as one.
  result.settings = static_cast<std::int64_t>(characters.size() + terms.size() + events.size());

  // This runs before the cast step, which needs the set of ids it returns.
  QN_TRY(auto shots, rename_character_everywhere(c, "storyboard_shot", kShotTextColumns, project_id, from, to));
  QN_CHECK(rename_in_shot_casts(c, project_id, from, to, shots));
  result.shots = static_cast<std::int64_t>(shots.size());
  return result;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const RenameSyncResult& r) { write_record_json(out, r); }

std::string replace_all_occurrences(std::string_view text, std::string_view from, std::string_view to) {
  // An empty search text is found at every position without moving start forward, so the loop
  // below would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // The search goes on after the replaced part of the source, so inserted text is never searched
  // again and "Lin" can become "Linda" without looping. Matches do not overlap: "aaa" with "aa"
  // replaced by "b" gives "ba".
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, start)) {
    out.append(text.substr(start, hit - start));
    out.append(to);
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// Only the entry is trimmed for the comparison, so old_name must already be trimmed. Order and
// length stay the same, and a new name that was already in the list then appears twice.
std::vector<std::string> replace_name_in_list(std::vector<std::string> names, std::string_view old_name,
                                              std::string_view new_name) {
  for (auto& name : names) {
    if (trim_unicode_whitespace(name) == old_name) name = std::string(new_name);
  }
  return names;
}

// The table and column names become part of the SQL text, so they must be fixed names from the
// code, never user input. The table needs id, project_id, deleted_at and updated_at columns.
// Answers the ids of the rows changed.
Result<std::set<std::int64_t>> rename_character_everywhere(Connection& c, std::string_view table,
                                                           std::span<const std::string_view> columns,
                                                           std::int64_t project_id, std::string_view old_text,
                                                           std::string_view new_text) {
  std::string select_sql = fmt::format("SELECT id, {} FROM {} WHERE project_id = ?1 AND deleted_at IS NULL",
                                       fmt::join(columns, ", "), table);
  std::vector<std::string> assignments;
  // Parameter 1 is the row id, so the columns start at 2: for term and description this gives
  // "term = ?2" and "description = ?3".
  for (std::size_t i = 0; i < columns.size(); ++i) assignments.push_back(fmt::format("{} = ?{}", columns[i], i + 2));
  std::string update_sql = fmt::format("UPDATE {} SET {}, updated_at = datetime('now', 'localtime') WHERE id = ?1",
                                       table, fmt::join(assignments, ", "));

  QN_TRY(Statement select, c.prepare(select_sql));
  QN_CHECK(select.bind(1, project_id));
  const int column_count = static_cast<int>(columns.size());
  QN_TRY(auto rows,
         database::collect_rows(
             select,
             [column_count](const database::Row& row) -> Result<std::pair<std::int64_t, std::vector<std::string>>> {
               // Reads in the order of the SELECT list, the id first and then the texts, so
               // texts[i] belongs to columns[i]. The update relies on that match.
               database::RowReader columns(row);
               QN_TRY(std::int64_t id, columns.next<std::int64_t>());
               std::vector<std::string> texts;
               for (int i = 0; i < column_count; ++i) {
                 QN_TRY(std::string text, columns.next<std::string>());
                 texts.push_back(std::move(text));
               }
               return std::pair{id, std::move(texts)};
             }));

  std::set<std::int64_t> changed;
  for (const auto& [id, texts] : rows) {
    bool hit = false;
    for (const auto& text : texts) hit = hit || contains(text, old_text);
    if (!hit) continue;
    QN_TRY(Statement update, c.prepare(update_sql));
    QN_CHECK(update.bind(1, id));
    // One hit is enough to write all listed columns again; those without the old name get the same
    // text back.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      QN_CHECK(update.bind(static_cast<int>(i + 2), replace_all_occurrences(texts[i], old_text, new_text)));
    }
    QN_CHECK(update.run());
    changed.insert(id);
  }
  return changed;
}

Result<RenameSyncResult> sync_character_rename(AppState& state, std::int64_t project_id, std::string_view old_name,
                                               std::string_view new_name) {
  std::string_view from = trim_unicode_whitespace(old_name);
  std::string_view to = trim_unicode_whitespace(new_name);
  // The checks work on the trimmed names, so a name of spaces alone is refused, and names that
  // differ only in surrounding white space count as equal.
  if (from.empty() || to.empty()) return fail(AppError::invalid_input("新旧角色名都不能为空"));
  // Equal names end here with a default result, before the project is looked up, so no updated_at
  // moves and no chapter version is made.
  if (from == to) return RenameSyncResult{};
  if (count_scalar_values(from) < kShortestRenamableName) {
    return fail(AppError::invalid_input(
        fmt::format("旧名「{}」只有一个字，自动替换会误改大量无关文字，请到正文里手动修改", from)));
  }
  // Looking the work up first lets an unknown id answer NotFound; the rewrites alone would match
  // no rows and report success with zero counts.
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));

  // One holding of the lock covers the whole transaction. The commit is reached only when every
  // step succeeded, so an error in the shots step also keeps the chapter rewrites from being
  // committed.
  return state.db.with_lock([&](Connection& c) -> Result<RenameSyncResult> {
    QN_TRY(auto tx, database::Transaction::begin(c, database::TransactionBehavior::Deferred));
    QN_TRY(RenameSyncResult result, rename_in_transaction(c, project_id, from, to));
    QN_CHECK(tx.commit());
    return result;
  });
}

}  // namespace quarnelle
