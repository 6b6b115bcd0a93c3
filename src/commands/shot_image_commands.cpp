// Picture commands: characters' reference portraits (import, clear, export),
// shot pictures (preview of what would be sent, generation one by one or a
// chapter at a time, cancelling either, imports, thumbnails) and the comic
// strip export.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "services/ai/character_ref_generation.h"
#include "services/storyboard/chapter_image_batch.h"
#include "services/storyboard/character_ref_images.h"
#include "services/storyboard/comic_export.h"
#include "services/storyboard/shot_image_generation.h"
#include "services/storyboard/shot_image_import.h"
#include "services/storyboard/shot_image_prompt.h"
#include "services/storyboard/shot_image_thumbnail.h"

namespace quarnelle {

// Ties the picture commands' names to the service functions that do the work, so that a call by
// name ends in a typed C++ call. After the function, bind_command takes one source per parameter,
// in the function's own parameter order: shared objects such as the state, the data directory or
// the clock, and arg<T>("name") for a value the caller sends under that name. Command and argument
// names are therefore part of the contract with callers: renaming one here breaks them, even
// though this code still compiles.
void register_shot_image_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using Text = std::string;
  using param::arg;
  using param::data_dir;
  using param::state;
  // Reference portraits.
  registry.add("import_character_ref_image", bind_command(import_character_ref_image, state, data_dir, param::clock,
                                                          arg<Id>("characterId"), arg<Text>("srcPath")));
  registry.add("preview_character_ref_prompt",
               bind_command(preview_character_ref_prompt, state, arg<Id>("characterId")));
  // The window's portrait runs to its end; an RPC call can give it up.
  registry.add("generate_character_ref_image",
               bind_command(
                   [](AppState& s, const std::filesystem::path& dir, Clock& clock, Id character_id,
                      const std::optional<Text>& prompt_override) {
                     // The lambda pins the call to these five arguments. No cancel registry or
                     // other stop signal is among them, and the binding below lists exactly these
                     // five in the same order, so both lists must change together.
                     return generate_character_ref_image(s, dir, clock, character_id, prompt_override);
                   },
                   state, data_dir, param::clock, arg<Id>("characterId"), arg<std::optional<Text>>("promptOverride")));
  registry.add("clear_character_ref_image", bind_command(clear_character_ref_image, state, arg<Id>("characterId")));
  registry.add("export_character_ref_image", bind_command(export_character_ref_image, state, data_dir,
                                                          arg<Id>("characterId"), arg<Text>("destPath")));
  // Shot pictures.
  registry.add("preview_shot_image", bind_command(preview_shot_image, state, data_dir, arg<Id>("shotId")));
  // Takes the handle where the imports take data_dir and a clock; the handle carries the data
  // directory, the event sink and the runtime. Only shotId is mandatory: the other four are
  // std::optional, so the service can tell an omitted list from an empty one.
  registry.add("generate_shot_image", bind_command(generate_shot_image_command, state, param::handle, arg<Id>("shotId"),
                                                   arg<std::optional<Text>>("promptOverride"),
                                                   arg<std::optional<std::vector<Id>>>("extraRefShotIds"),
                                                   arg<std::optional<std::vector<Text>>>("extraRefImagePaths"),
                                                   arg<std::optional<bool>>("setCurrent")));
  registry.add("generate_chapter_images", bind_command(generate_chapter_images_command, state, param::handle,
                                                       arg<Id>("chapterId"), arg<std::optional<bool>>("overwrite")));
  // Gets the cancel registry and the id, not the state. It is a separate call from the generation
  // it stops, and the shot id is all that links the two.
  registry.add("cancel_shot_image", bind_command(cancel_shot_image, param::cancel_registry, arg<Id>("shotId")));
  registry.add("cancel_chapter_images",
               bind_command(cancel_chapter_images, param::cancel_registry, arg<Id>("chapterId")));
  registry.add("import_shot_image", bind_command(import_shot_image_command, state, data_dir, param::clock,
                                                 arg<Id>("shotId"), arg<Text>("srcPath")));
  registry.add("import_chapter_images", bind_command(import_chapter_images, state, data_dir, param::clock,
                                                     arg<Id>("chapterId"), arg<std::vector<Text>>("srcPaths")));
  // Keyed by the picture's id, not the shot's. Both are plain std::int64_t, so the compiler cannot
  // catch a mix-up.
  registry.add("read_shot_image_thumb", bind_command(read_shot_image_thumb, state, data_dir, arg<Id>("imageId"),
                                                     arg<std::optional<std::uint32_t>>("maxEdge")));
  // Comic strip.
  registry.add("export_storyboard_comic",
               bind_command(export_storyboard_comic, state, data_dir, arg<Id>("chapterId"), arg<Text>("dest")));
}

}  // namespace quarnelle
