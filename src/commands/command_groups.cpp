#include "commands/command_registry.h"

namespace quarnelle {

#define QN_COMMAND_GROUP(register_function) void register_function(CommandRegistry& registry);
#include "commands/command_groups.def"
#undef QN_COMMAND_GROUP

void register_command_groups(CommandRegistry& registry) {
#define QN_COMMAND_GROUP(register_function) register_function(registry);
#include "commands/command_groups.def"
#undef QN_COMMAND_GROUP
}

}  // namespace quarnelle
