// Usage commands: the usage summary and the per-provider unit prices.

#include <optional>
#include <string>

#include "core/state.h"
#include "commands/command_registry.h"
#include "services/usage/usage.h"

namespace quarnelle {
namespace {

Result<UsageSummary> get_usage_summary_command(AppState& state, const std::optional<UsageQuery>& query) {
  return get_usage_summary(state.db, query);
}

Result<std::optional<std::string>> get_usage_price_command(AppState& state, std::int64_t provider_id) {
  return load_provider_unit_price(state.db, provider_id);
}

Status set_usage_price_command(AppState& state, std::int64_t provider_id, const std::optional<std::string>& price) {
  return set_provider_unit_price(state.db, provider_id, price);
}

}  // namespace

void register_usage_commands(CommandRegistry& registry) {
  using param::arg;
  using param::state;
  registry.add("get_usage_summary",
               bind_command(get_usage_summary_command, state, arg<std::optional<UsageQuery>>("query")));
  registry.add("get_usage_price", bind_command(get_usage_price_command, state, arg<std::int64_t>("providerId")));
  registry.add("set_usage_price", bind_command(set_usage_price_command, state, arg<std::int64_t>("providerId"),
                                               arg<std::optional<std::string>>("price")));
}

}  // namespace quarnelle
