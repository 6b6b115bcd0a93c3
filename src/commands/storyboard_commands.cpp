// Storyboard commands: the shots of a chapter (list, create, edit, delete,
// clear, reorder, save a drafted storyboard, preview an imported one), what a
// chapter has produced, the work's style fields and the characters' image and
// voice fields, the shots' candidate pictures (list, switch, delete, check
// against the disk), pictures read as data URLs, and the storyboard's text
// export.

#include <optional>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "services/storyboard/chapter_artifact_summary.h"
#include "services/media/shot_image_data_url.h"
#include "services/projects/project_service.h"
#include "services/story_bible/characters.h"
#include "services/storyboard/character_ref_images.h"
#include "services/storyboard/image_file_data_url.h"
#include "services/storyboard/image_reconcile.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_store.h"
#include "services/storyboard/storyboard_draft_save.h"
#include "services/storyboard/storyboard_text_export.h"
#include "services/storyboard_import/storyboard_import.h"

namespace quarnelle {

// Exposes the storyboard services under the names callers use, and decides what each service is
// given. Listing the shots needs only the database, most other commands take the state, and five
// of the picture commands also take the data directory. Ids, texts, shot records and lists are
// decoded from the call into the types named in arg<T>, in the order of the service function's
// parameters. Nothing is computed here, so a change of behaviour belongs in the services, and a
// changed parameter list there must be mirrored here.
void register_storyboard_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using Text = std::string;
  using param::arg;
  using param::data_dir;
  using param::state;
  // Shots and the work's style fields.
  registry.add("list_storyboard_shots", bind_command(list_storyboard_shots, param::db, arg<Id>("chapterId")));
  // replace is a plain bool, not an optional, so the caller has to choose explicitly; source may
  // be left out. The elements of shots are decoded one by one as ShotDraft.
  registry.add("save_storyboard_from_draft",
               bind_command(save_storyboard_and_list, state, arg<Id>("projectId"), arg<Id>("chapterId"),
                            arg<std::vector<ShotDraft>>("shots"), arg<bool>("replace"),
                            arg<std::optional<Text>>("source")));
  // Bound to the request alone, with neither state nor database, so parsing an import does not by
  // itself store shots. Saving them takes a further command.
  registry.add("parse_storyboard_import",
               bind_command(storyboard_import::run_storyboard_import, arg<storyboard_import::ImportParseRequest>("request")));
  registry.add("chapter_artifact_summary", bind_command(chapter_artifact_summary, state, arg<Id>("chapterId")));
  registry.add("create_storyboard_shot",
               bind_command(create_storyboard_shot, state, arg<StoryboardShotInput>("input")));
  // The record still has to carry project_id and chapter_id, although id already names the shot;
  // an edit that sends only the changed members fails to decode.
  registry.add("update_storyboard_shot",
               bind_command(update_storyboard_shot, state, arg<Id>("id"), arg<StoryboardShotInput>("input")));
  registry.add("delete_storyboard_shot", bind_command(delete_storyboard_shot, state, arg<Id>("id")));
  registry.add("clear_chapter_storyboard", bind_command(clear_chapter_storyboard, state, arg<Id>("chapterId")));
  registry.add("reorder_storyboard_shots",
               bind_command(reorder_storyboard_shots, state, arg<Id>("chapterId"), arg<std::vector<Id>>("ids")));
  // art_style, style_prompt and style_sample are also members of ProjectInput. The three separate
  // setters let a caller change one of them without sending a whole ProjectInput, whose decoder
  // insists on a title.
  registry.add("set_project_art_style",
               bind_command(set_project_art_style, state, arg<Id>("projectId"), arg<Text>("artStyle")));
  registry.add("project_has_images", bind_command(project_has_images, state, arg<Id>("projectId")));
  registry.add("set_project_style_prompt",
               bind_command(set_project_style_prompt, state, arg<Id>("projectId"), arg<Text>("stylePrompt")));
  registry.add("set_project_style_sample",
               bind_command(set_project_style_sample, state, arg<Id>("projectId"), arg<Text>("styleSample")));
  // The image prompt and the two voice fields are not read by the CharacterInput decoder, so
  // update_character cannot carry them; these setters take them instead.
  registry.add("set_character_image_prompt",
               bind_command(set_character_image_prompt, state, arg<Id>("characterId"), arg<Text>("imagePrompt")));
  registry.add("set_character_voice",
               bind_command(set_character_voice, state, arg<Id>("characterId"), arg<Text>("voiceId")));
  registry.add("set_character_voice_style",
               bind_command(set_character_voice_style, state, arg<Id>("characterId"), arg<Text>("voiceStyle")));
  // Pictures.
  registry.add("read_character_ref_image",
               bind_command(read_character_ref_image, state, data_dir, arg<Id>("characterId")));
  registry.add("read_image_file_as_data_url", bind_command(read_image_file_as_data_url, arg<Text>("path")));
  registry.add("list_shot_images", bind_command(list_shot_images, state, arg<Id>("shotId")));
  // Both ids are std::int64_t: swapping the two sources would compile and silently pass the shot's
  // id as the picture's.
  registry.add("set_current_shot_image",
               bind_command(set_current_shot_image, state, data_dir, arg<Id>("shotId"), arg<Id>("imageId")));
  registry.add("delete_shot_image", bind_command(delete_shot_image, state, data_dir, arg<Id>("imageId")));
  registry.add("reconcile_chapter_images",
               bind_command(reconcile_chapter_images, state, data_dir, arg<Id>("chapterId")));
  registry.add("read_storyboard_image", bind_command(shot_image_data_url, state, data_dir, arg<Id>("shotId")));
  // Export.
  registry.add("export_storyboard", bind_command(export_storyboard, state, arg<Id>("chapterId"), arg<Text>("format"),
                                                 arg<Text>("dest")));
}

}  // namespace quarnelle
