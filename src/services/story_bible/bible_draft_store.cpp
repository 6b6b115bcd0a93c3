#include "services/story_bible/bible_draft_store.h"

#include "services/story_bible/characters.h"
#include "services/story_bible/worldbuilding_timeline.h"
#include "shared/unicode.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const BibleImportResult& r) {
  out = {{"characters", r.characters}, {"worldbuilding", r.worldbuilding}, {"timeline", r.timeline}};
}

Result<BibleImportResult> insert_bible_draft_entries(AppState& state, std::int64_t project_id,
                                                     const SettingDraft& draft) {
  BibleImportResult result;
  for (const CharacterSeed& seed : draft.characters) {
    std::string_view name = trim_unicode_whitespace(seed.name);
    if (name.empty()) continue;
    CharacterInput input{.project_id = project_id,
                         .name = std::string(name),
                         .role = seed.role,
                         .one_liner = seed.one_liner,
                         .appearance = seed.appearance,
                         .personality = seed.personality,
                         .relations = seed.relations,
                         .traits = seed.traits,
                         .notes = seed.notes};
    QN_CHECK(create_character(state, input));
    ++result.characters;
  }
  for (const WorldSeed& seed : draft.worldbuilding) {
    std::string_view term = trim_unicode_whitespace(seed.term);
    if (term.empty()) continue;
    // The category is always given, so a seed without one is stored with an
    // empty category rather than the default.
    WorldbuildingInput input{.project_id = project_id,
                             .category = seed.category,
                             .term = std::string(term),
                             .description = seed.description};
    QN_CHECK(create_worldbuilding(state, input));
    ++result.worldbuilding;
  }
  for (const TimelineSeed& seed : draft.timeline) {
    std::string_view event = trim_unicode_whitespace(seed.event);
    if (event.empty()) continue;
    TimelineInput input{.project_id = project_id,
                        .time_label = std::string(trim_unicode_whitespace(seed.time_label)),
                        .event = std::string(event),
                        .related_chapter_id = std::nullopt,
                        .order_index = std::nullopt};
    QN_CHECK(create_timeline(state, input));
    ++result.timeline;
  }
  return result;
}

}  // namespace quarnelle
