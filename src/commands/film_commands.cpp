// Film commands: ffmpeg on demand, chapter films and their tasks, subtitle
// options, film variants with their renders, music files and export, covers.

#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/cover/film_cover.h"
#include "services/ffmpeg/ffmpeg_install.h"
#include "services/ffmpeg/ffmpeg_location.h"
#include "services/film/chapter_film.h"
#include "services/film_variant/render_registry.h"
#include "services/film_variant/variant_bgm.h"
#include "services/film_variant/variant_export.h"
#include "services/film_variant/variant_render.h"
#include "services/film_variant/variant_status.h"
#include "services/film_variant/variant_store.h"
#include "services/subtitle/subtitle_burn.h"

namespace quarnelle {

void register_film_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  using param::state;
  registry.add("ffmpeg_status", bind_command(ffmpeg_status, param::data_dir));
  registry.add("ensure_ffmpeg", bind_command(ensure_ffmpeg, param::db, param::handle));
  registry.add(
      "generate_chapter_film",
      bind_command(generate_chapter_film, state, param::handle, arg<Id>("projectId"), arg<Id>("chapterId"),
                   arg<std::optional<std::string>>("transition"), arg<std::optional<double>>("transitionSecs")));
  registry.add("get_film_subtitle_options",
               bind_command(get_film_subtitle_options, state, param::data_dir, arg<Id>("projectId")));
  registry.add("list_film_tasks", bind_command(list_film_tasks, state, param::handle, arg<Id>("chapterId")));
  registry.add("export_chapter_film", bind_command(export_chapter_film, state, param::data_dir, arg<Id>("chapterId"),
                                                   arg<std::string>("dest")));
  registry.add("list_film_variants", bind_command(list_film_variants, state, arg<Id>("chapterId")));
  registry.add("create_film_variant",
               bind_command(create_film_variant, state, param::data_dir, arg<FilmVariantInput>("input")));
  registry.add("update_film_variant", bind_command(update_film_variant, state, param::data_dir, arg<Id>("id"),
                                                   arg<FilmVariantInput>("input")));
  registry.add("delete_film_variant", bind_command(delete_film_variant, state, param::handle, arg<Id>("id")));
  registry.add("generate_variant_film",
               bind_command(generate_variant_film, state, param::handle, arg<Id>("variantId")));
  registry.add("cancel_variant_film", bind_command(cancel_variant_film, param::handle, arg<Id>("variantId")));
  registry.add("list_variant_films", bind_command(list_variant_films, state, param::handle, arg<Id>("chapterId")));
  registry.add("import_variant_bgm", bind_command(import_variant_bgm, state, param::handle, arg<Id>("projectId"),
                                                  arg<std::string>("srcPath")));
  registry.add("list_project_bgm_files",
               bind_command(list_project_bgm_files, state, param::data_dir, arg<Id>("projectId")));
  registry.add("export_variant_films",
               bind_command(export_variant_films, state, param::handle, arg<VariantExportRequest>("req")));
  registry.add("get_film_cover_options", bind_command(get_film_cover_options, state, param::data_dir,
                                                      arg<Id>("projectId"), arg<Id>("chapterId")));
  registry.add("generate_film_cover",
               bind_command(generate_film_cover, state, param::handle, arg<CoverRequest>("req")));
  registry.add("export_film_cover", bind_command(export_film_cover, param::handle, arg<Id>("projectId"),
                                                 arg<std::string>("relPath"), arg<std::string>("dest")));
}

}  // namespace quarnelle
