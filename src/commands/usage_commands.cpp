// Usage commands: the usage summary and the per-provider unit prices.

#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/usage/usage.h"

namespace quarnelle {

// Binds the usage commands to services that receive the database rather than the whole state. The
// summary's query may be omitted.
void register_usage_commands(CommandRegistry& registry) {
  using param::arg;
  using param::db;
  registry.add("get_usage_summary", bind_command(get_usage_summary, db, arg<std::optional<UsageQuery>>("query")));
  registry.add("get_usage_price", bind_command(get_provider_unit_price, db, arg<std::int64_t>("providerId")));
  // The price stays text at this boundary, so no floating-point conversion can alter its digits,
  // and it may be absent.
  registry.add("set_usage_price", bind_command(set_provider_unit_price, db, arg<std::int64_t>("providerId"),
                                               arg<std::optional<std::string>>("price")));
}

}  // namespace quarnelle
