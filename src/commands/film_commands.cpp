// Film commands: ffmpeg on demand, chapter films and their tasks, subtitle
// options.

#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/ffmpeg/ffmpeg_install.h"
#include "services/ffmpeg/ffmpeg_location.h"
#include "services/film/chapter_film.h"
#include "services/subtitle/subtitle_burn.h"

namespace quarnelle {

void register_film_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  using param::state;
  registry.add("ffmpeg_status", bind_command(ffmpeg_status, param::data_dir));
  registry.add("ensure_ffmpeg", bind_command(ensure_ffmpeg, param::db, param::handle));
  registry.add("generate_chapter_film",
               bind_command(generate_chapter_film, state, param::handle, arg<Id>("projectId"), arg<Id>("chapterId"),
                            arg<std::optional<std::string>>("transition"), arg<std::optional<double>>("transitionSecs")));
  registry.add("get_film_subtitle_options",
               bind_command(get_film_subtitle_options, state, param::data_dir, arg<Id>("projectId")));
  registry.add("list_film_tasks", bind_command(list_film_tasks, state, arg<Id>("chapterId")));
  registry.add("export_chapter_film",
               bind_command(export_chapter_film, state, param::data_dir, arg<Id>("chapterId"), arg<std::string>("dest")));
}

}  // namespace quarnelle
