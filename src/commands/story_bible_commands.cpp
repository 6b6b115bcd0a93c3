// Story-bible commands: a work's characters, worldbuilding terms and timeline
// events, the rename carried through the work, and storing an AI draft.

#include <string>

#include "commands/command_registry.h"
#include "services/story_bible/story_bible_seeds.h"
#include "services/story_bible/bible_draft_store.h"
#include "services/story_bible/character_rename.h"
#include "services/story_bible/characters.h"
#include "services/story_bible/story_bible_inputs.h"
#include "services/story_bible/worldbuilding_timeline.h"

namespace quarnelle {

// Connects the story-bible command names to their services. The three list commands are bound to
// the database alone, while those that create, change, rename or delete receive the whole
// AppState. Record arguments such as CharacterInput pass through the matching decode_record
// overload first, so a malformed record is turned down before the service function runs.
void register_story_bible_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  using param::state;
  registry.add("list_characters", bind_command(list_characters, param::db, arg<Id>("projectId")));
  registry.add("create_character", bind_command(create_character, state, arg<CharacterInput>("input")));
  // The id travels beside the record, yet the record is decoded as for a creation: project_id and
  // name must be present here too, so sending {"role": "rival"} alone fails.
  registry.add("update_character", bind_command(update_character, state, arg<Id>("id"), arg<CharacterInput>("input")));
  registry.add("sync_character_rename", bind_command(sync_character_rename, state, arg<Id>("projectId"),
                                                     arg<std::string>("oldName"), arg<std::string>("newName")));
  registry.add("delete_character", bind_command(delete_character, state, arg<Id>("id")));
  registry.add("list_worldbuilding", bind_command(list_worldbuilding, param::db, arg<Id>("projectId")));
  registry.add("create_worldbuilding", bind_command(create_worldbuilding, state, arg<WorldbuildingInput>("input")));
  registry.add("update_worldbuilding",
               bind_command(update_worldbuilding, state, arg<Id>("id"), arg<WorldbuildingInput>("input")));
  registry.add("delete_worldbuilding", bind_command(delete_worldbuilding, state, arg<Id>("id")));
  registry.add("list_timeline", bind_command(list_timeline, param::db, arg<Id>("projectId")));
  registry.add("create_timeline", bind_command(create_timeline, state, arg<TimelineInput>("input")));
  registry.add("update_timeline", bind_command(update_timeline, state, arg<Id>("id"), arg<TimelineInput>("input")));
  registry.add("delete_timeline", bind_command(delete_timeline, state, arg<Id>("id")));
  // The draft does not go through RecordReader like the inputs above; setting_draft_from_value
  // decodes it. projectId is a separate argument that names the work receiving the entries.
  registry.add("create_bible_from_draft",
               bind_command(insert_bible_draft_entries, state, arg<Id>("projectId"), arg<SettingDraft>("draft")));
}

}  // namespace quarnelle
