// Storyboard shot and project style commands. So far the per-work style fields
// and the per-character image and voice fields; the shot commands join this
// group with the storyboard.

#include <string>

#include "commands/command_registry.h"
#include "services/story_bible/characters.h"
#include "services/projects/project_service.h"

namespace quarnelle {

void register_storyboard_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  using param::state;
  registry.add("set_project_art_style",
               bind_command(set_project_art_style, state, arg<Id>("projectId"), arg<std::string>("artStyle")));
  registry.add("set_project_style_prompt",
               bind_command(set_project_style_prompt, state, arg<Id>("projectId"), arg<std::string>("stylePrompt")));
  registry.add("set_character_image_prompt", bind_command(set_character_image_prompt, state, arg<Id>("characterId"),
                                                          arg<std::string>("imagePrompt")));
  registry.add("set_character_voice",
               bind_command(set_character_voice, state, arg<Id>("characterId"), arg<std::string>("voiceId")));
  registry.add("set_character_voice_style",
               bind_command(set_character_voice_style, state, arg<Id>("characterId"), arg<std::string>("voiceStyle")));
}

}  // namespace quarnelle
