// Film commands: ffmpeg on demand and its status.

#include "commands/command_registry.h"
#include "services/ffmpeg/ffmpeg_install.h"
#include "services/ffmpeg/ffmpeg_location.h"

namespace quarnelle {

void register_film_commands(CommandRegistry& registry) {
  registry.add("ffmpeg_status", bind_command(ffmpeg_status, param::data_dir));
  registry.add("ensure_ffmpeg", bind_command(ensure_ffmpeg, param::db, param::handle));
}

}  // namespace quarnelle
