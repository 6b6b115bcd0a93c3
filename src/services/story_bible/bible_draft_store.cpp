/*
 * Stores a story-bible draft in two stages. First the seeds are filtered and trimmed into insert
 * inputs without touching the database; then one shared loop writes characters, terms and events
 * in that order and counts them. The two public functions differ only in the small function object
 * they pass to that loop: one inserts through AppState, the other on a connection the caller has
 * already locked.
 */
#include "services/story_bible/bible_draft_store.h"

#include <vector>

#include "services/story_bible/characters.h"
#include "services/story_bible/worldbuilding_timeline.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const BibleImportResult& r) { write_record_json(out, r); }

namespace {

// The entries of a draft, in draft order, without the seeds whose name, term
// or event is blank.
struct BibleEntries {
  // These hold owned copies of the texts, so the entries do not depend on the draft once they are
  // built.
  std::vector<CharacterInput> characters;
  std::vector<WorldbuildingInput> worldbuilding;
  std::vector<TimelineInput> timeline;
};

// Trimming decides whether a seed is kept and also what is stored: a name of " Lin " becomes
// "Lin", and one of spaces alone is dropped.
BibleEntries bible_entries(std::int64_t project_id, const SettingDraft& draft) {
  BibleEntries entries;
  for (const CharacterSeed& seed : draft.characters) {
    std::string_view name = trim_unicode_whitespace(seed.name);
    if (name.empty()) continue;
    // Only the name is trimmed here; role, appearance, notes and the other card texts go in
    // exactly as the draft has them.
    entries.characters.push_back(CharacterInput{.project_id = project_id,
                                                .name = std::string(name),
                                                .role = seed.role,
                                                .one_liner = seed.one_liner,
                                                .appearance = seed.appearance,
                                                .personality = seed.personality,
                                                .relations = seed.relations,
                                                .traits = seed.traits,
                                                .notes = seed.notes});
  }
  for (const WorldSeed& seed : draft.worldbuilding) {
    std::string_view term = trim_unicode_whitespace(seed.term);
    if (term.empty()) continue;
    // The category is always given, so a seed without one is stored with an
    // empty category rather than the default.
    entries.worldbuilding.push_back(WorldbuildingInput{
        .project_id = project_id, .category = seed.category, .term = std::string(term), .description = seed.description});
  }
  for (const TimelineSeed& seed : draft.timeline) {
    std::string_view event = trim_unicode_whitespace(seed.event);
    if (event.empty()) continue;
    // A blank time label does not drop the event, which is stored with an empty label. No order
    // index is given, so the insert chooses the place, and events written one after another keep
    // the draft's order.
    entries.timeline.push_back(TimelineInput{.project_id = project_id,
                                             .time_label = std::string(trim_unicode_whitespace(seed.time_label)),
                                             .event = std::string(event),
                                             .related_chapter_id = std::nullopt,
                                             .order_index = std::nullopt});
  }
  return entries;
}

// Writes every entry with `write(input)` (one overload per kind), in order.
template <class Write>
Result<BibleImportResult> write_entries(const BibleEntries& entries, Write&& write) {
  // The counts reach the caller only when every write succeeds; a failure returns the error alone,
  // without telling how many entries went in before it.
  BibleImportResult result;
  for (const CharacterInput& input : entries.characters) {
    // The call picks the overload by input type. Counting comes after the check, so a failed
    // insert is never counted.
    QN_CHECK(write(input));
    ++result.characters;
  }
  for (const WorldbuildingInput& input : entries.worldbuilding) {
    QN_CHECK(write(input));
    ++result.worldbuilding;
  }
  for (const TimelineInput& input : entries.timeline) {
    QN_CHECK(write(input));
    ++result.timeline;
  }
  return result;
}

}  // namespace

Result<BibleImportResult> insert_bible_draft_entries(AppState& state, std::int64_t project_id,
                                                     const SettingDraft& draft) {
  // A local struct with three overloads lets the one loop serve all kinds of entry. It holds a
  // reference to the state and is used only during this call.
  struct {
    AppState& state;
    Result<std::int64_t> operator()(const CharacterInput& in) { return insert_character(state, in); }
    Result<std::int64_t> operator()(const WorldbuildingInput& in) { return insert_worldbuilding(state, in); }
    Result<std::int64_t> operator()(const TimelineInput& in) { return insert_timeline(state, in); }
  } write{state};
  return write_entries(bible_entries(project_id, draft), write);
}

Result<BibleImportResult> insert_bible_draft_rows(database::Connection& connection, std::int64_t project_id,
                                                  const SettingDraft& draft) {
  // These overloads use the row-level inserts, which work on the given connection. After an error
  // the caller must abandon its transaction, or the entries already written would be committed
  // with it.
  struct {
    database::Connection& connection;
    Result<std::int64_t> operator()(const CharacterInput& in) { return insert_character_row(connection, in); }
    Result<std::int64_t> operator()(const WorldbuildingInput& in) { return insert_worldbuilding_row(connection, in); }
    Result<std::int64_t> operator()(const TimelineInput& in) { return insert_timeline_row(connection, in); }
  } write{connection};
  return write_entries(bible_entries(project_id, draft), write);
}

}  // namespace quarnelle
