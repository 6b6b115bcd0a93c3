/*
 * Resolves which voice and speaking style a line gets, and fills in voices that were left to the
 * AI. The character lookups work on a list the caller has already loaded and share one name match;
 * the product lookup reads the database, project first and then its product. The AI assignment
 * collects the names that speak, keeps the characters still carrying the marker, ranks them by
 * role and stores each answer in the character row. A list loaded before that step still holds the
 * marker, so load characters after it.
 */
#include "services/tts/voice_lookup.h"

#include <algorithm>
#include <set>

#include "database/sql_exec.h"
#include "services/products/product_queries.h"
#include "services/products/project_binding.h"
#include "services/projects/project_queries.h"
#include "services/story_bible/story_bible_queries.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

const Character* first_named(const std::vector<Character>& characters, std::string_view name) {
  const std::string_view wanted = trim_unicode_whitespace(name);
  for (const Character& character : characters)
    if (trim_unicode_whitespace(character.name) == wanted) return &character;
  return nullptr;
}

}  // namespace

std::optional<std::string> character_voice_for_name(const std::vector<Character>& characters, std::string_view name) {
  const Character* found = first_named(characters, name);
  if (!found) return std::nullopt;
  // Trimming serves the test only; the caller receives the stored text with its spaces intact.
  const std::string_view voice = trim_unicode_whitespace(found->voice_id);
  if (voice.empty() || voice == kAiVoice) return std::nullopt;
  return found->voice_id;
}

std::optional<std::string> character_style_for_name(const std::vector<Character>& characters, std::string_view name) {
  const Character* found = first_named(characters, name);
  if (!found || is_blank(found->voice_style)) return std::nullopt;
  return found->voice_style;
}

std::optional<std::pair<std::string, std::string>> product_voice_for_project(AppState& state,
                                                                             std::int64_t project_id) {
  auto project = state.db.with_lock(load_project_row, project_id);
  if (!project || !*project) return std::nullopt;
  if (!content_type_binds_product((*project)->content_type) || !(*project)->product_id) return std::nullopt;
  auto product = state.db.with_lock(load_product_row, *(*project)->product_id);
  if (!product || !*product) return std::nullopt;
  // Both parts are passed on as stored and may be blank, so a bound product does not guarantee a
  // usable voice.
  return std::make_pair((*product)->voice_id, (*product)->voice_style);
}

int role_rank(std::string_view role) {
  // The test for "主" comes first and wins: "主要反派" ranks 0 although it also contains "反", while
  // "反派" ranks 1 and "配角" ranks 2.
  const std::string_view trimmed = trim_unicode_whitespace(role);
  if (trimmed.find("主") != std::string_view::npos) return 0;
  if (trimmed.find("反") != std::string_view::npos || trimmed.find("敌") != std::string_view::npos) return 1;
  return 2;
}

std::vector<Character> project_characters_or_none(AppState& state, std::int64_t project_id) {
  auto characters = state.db.with_lock(load_project_characters, project_id);
  return characters ? std::move(*characters) : std::vector<Character>{};
}

void assign_ai_voices(AppState& state, const std::vector<StoryboardShot>& shots, const VoicePicker& pick) {
  if (shots.empty()) return;
  std::set<std::string, std::less<>> speaking;
  for (const StoryboardShot& shot : shots)
    if (!is_blank(shot.dialogue))
      for (const std::string& name : shot.characters) speaking.emplace(trim_unicode_whitespace(name));
  std::vector<std::pair<std::int64_t, std::string>> candidates;
  // The first shot's project stands for the whole list, so the shots passed in must belong to one
  // project.
  for (const Character& character : project_characters_or_none(state, shots.front().project_id))
    if (trim_unicode_whitespace(character.voice_id) == kAiVoice &&
        speaking.contains(trim_unicode_whitespace(character.name)))
      candidates.emplace_back(character.id, character.role);
  // The sort is stable, so characters of equal rank keep the order in which they were loaded.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return role_rank(a.second) < role_rank(b.second); });
  for (const auto& [character_id, role] : candidates) {
    // Each answer is stored before the next character is asked for, so a failure later in the list
    // leaves the earlier voices in place.
    auto voice = pick(state, character_id);
    if (!voice) {
      module_logger("quarnelle_lib::services::tts")
          ->warn("AI 决定音色失败（角色 {}，退化默认）: {}", character_id, display_app_error(voice.error()));
      continue;
    }
    const std::string chosen(trim_unicode_whitespace(*voice));
    if (chosen.empty()) continue;
    (void)execute_locked(state.db,
                         "UPDATE character SET voice_id = ?2, updated_at = datetime('now', 'localtime') WHERE id = ?1 "
                         "AND deleted_at IS NULL",
                         character_id, chosen);
  }
}

}  // namespace quarnelle
