// Chapter and version commands: list, read, create, edit and bin the chapters
// of a work, turn an outline into chapters, and keep versions of a chapter.

#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/chapters/chapter_base_saves.h"
#include "services/chapters/chapter_versions.h"
#include "services/chapters/chapters.h"

namespace quarnelle {

void register_chapter_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  using param::state;
  registry.add("list_chapters", bind_command(list_chapters, param::db, arg<Id>("projectId")));
  registry.add("get_chapter", bind_command(get_chapter, state, arg<Id>("id")));
  registry.add("create_chapter", bind_command(create_chapter, state, arg<ChapterInput>("input")));
  // A save from the page carries the digest of the text it last read
  // (`baseDigest`): a text written elsewhere meanwhile is answered, not
  // written over. Without it the save writes as it always has.
  using Base = std::optional<std::string>;
  registry.add("update_chapter", bind_command(update_chapter_on_base, state, arg<Id>("id"), arg<ChapterInput>("input"),
                                              arg<Base>("baseDigest")));
  registry.add("save_chapter_content", bind_command(save_chapter_content_on_base, state, arg<Id>("id"),
                                                    arg<std::string>("content"), arg<Base>("baseDigest")));
  registry.add("delete_chapter", bind_command(delete_chapter, state, arg<Id>("id")));
  registry.add("create_chapters_from_outline",
               bind_command(create_chapters_from_outline, state, arg<Id>("projectId"), arg<std::string>("outline")));
  registry.add("snapshot_chapter",
               bind_command(snapshot_chapter, state, arg<Id>("chapterId"), arg<std::string>("source")));
  registry.add("list_chapter_versions", bind_command(list_chapter_versions, state, arg<Id>("chapterId")));
  registry.add("get_chapter_version", bind_command(get_chapter_version, state, arg<Id>("versionId")));
  registry.add("restore_chapter_version", bind_command(restore_chapter_version, state, arg<Id>("versionId")));
  registry.add("delete_chapter_version", bind_command(delete_chapter_version, state, arg<Id>("versionId")));
}

}  // namespace quarnelle
