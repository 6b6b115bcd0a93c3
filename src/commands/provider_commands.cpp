// Provider commands: the preset catalogue, provider rows with their encrypted
// keys, the active/default choice, connection tests, model listing, share
// strings and the interchange format.

#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "brenlow/preset/provider_preset.h"
#include "brenlow/share/share_string.h"
#include "commands/command_registry.h"
#include "services/providers/provider_checks.h"
#include "services/providers/provider_keys.h"
#include "services/providers/provider_sharing.h"
#include "services/providers/provider_store.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;

Json list_provider_presets() {
  Json out = Json::array();
  for (const auto& preset : brenlow::presets_for_front_end()) out.push_back(brenlow::serialize_provider_preset(preset));
  return out;
}

Result<std::vector<ApiProvider>> list_providers_command(AppState& state) { return list_providers(state.db); }

Result<FetchModelsOutcome> fetch_models_command(AppState& state, std::optional<std::int64_t> id,
                                                const std::string& endpoint, const std::string& api_key,
                                                const std::string& kind, const std::string& protocol) {
  return fetch_provider_models(state.db, state.cipher, id, endpoint, api_key, kind, protocol);
}

Result<std::string> export_brenlow_command(AppState& state, std::int64_t id) {
  return write_brenlow_profile(state.db, state.cipher, id);
}

Result<std::vector<ApiProvider>> import_bundle_command(AppState& state, const std::string& share) {
  return import_provider_bundle(state.db, state.cipher, share);
}

Result<ApiProvider> get_provider_command(AppState& state, std::int64_t id) {
  return load_provider_or_not_found(state.db, id);
}

Result<std::int64_t> create_provider_command(AppState& state, const ApiProviderInput& input) {
  return insert_api_provider(state.db, state.cipher, input);
}

Status update_provider_command(AppState& state, std::int64_t id, const ApiProviderInput& input) {
  return update_provider(state.db, id, input);
}

Status set_key_command(AppState& state, std::int64_t id, const std::string& key) {
  return set_provider_key(state.db, state.cipher, id, key);
}

Result<std::string> reveal_key_command(AppState& state, std::int64_t id) {
  QN_TRY(auto key, decrypt_provider_api_key(state.db, state.cipher, id));
  return key.value_or("");
}

Status set_default_command(AppState& state, std::int64_t id) {
  QN_CHECK(load_provider_or_not_found(state.db, id));
  return mark_default_provider(state.db, id);
}

Status set_active_command(AppState& state, std::int64_t id) {
  QN_CHECK(load_provider_or_not_found(state.db, id));
  return mark_active_provider(state.db, id);
}

Status delete_provider_command(AppState& state, std::int64_t id) { return delete_provider(state.db, id); }

Result<std::string> export_config_command(AppState& state, std::int64_t id,
                                          const std::optional<std::string>& passphrase) {
  return export_provider_config(state.db, state.cipher, id, passphrase);
}

Result<ApiProvider> import_config_command(AppState& state, const std::string& share,
                                          const std::optional<std::string>& passphrase) {
  return import_provider_config(state.db, state.cipher, share, passphrase);
}

Result<brenlow::SharePreview> preview_share_command(const std::string& share) {
  return brenlow::preview_provider_share(share);
}

Status test_share_command(const std::string& share, const std::string& endpoint, const std::string& model,
                          const std::string& protocol) {
  return test_provider_share(share, endpoint, model, protocol);
}

Result<ApiProvider> import_share_command(AppState& state, const std::string& share, const std::string& name,
                                         const std::string& endpoint, const std::string& model,
                                         const std::string& protocol) {
  return import_provider_share(state.db, state.cipher, share, name, endpoint, model, protocol);
}

Status test_connection_command(AppState& state, std::int64_t id) {
  return test_provider_connection(state.db, state.cipher, id);
}

Status test_config_command(const std::string& endpoint, const std::string& model, const std::string& api_key,
                           const std::string& kind) {
  return test_provider_config(endpoint, model, api_key, kind);
}

}  // namespace

void register_provider_commands(CommandRegistry& registry) {
  using param::arg;
  using param::state;
  registry.add("list_provider_presets", bind_command(list_provider_presets));
  registry.add("list_providers", bind_command(list_providers_command, state));
  registry.add("fetch_provider_models",
               bind_command(fetch_models_command, state, arg<std::optional<std::int64_t>>("id"),
                            arg<std::string>("endpoint"), arg<std::string>("apiKey"), arg<std::string>("kind"),
                            arg<std::string>("protocol")));
  registry.add("export_provider_brenlow", bind_command(export_brenlow_command, state, arg<std::int64_t>("id")));
  registry.add("import_provider_bundle", bind_command(import_bundle_command, state, arg<std::string>("share")));
  registry.add("get_provider", bind_command(get_provider_command, state, arg<std::int64_t>("id")));
  registry.add("create_provider", bind_command(create_provider_command, state, arg<ApiProviderInput>("input")));
  registry.add("update_provider", bind_command(update_provider_command, state, arg<std::int64_t>("id"),
                                               arg<ApiProviderInput>("input")));
  registry.add("set_provider_key",
               bind_command(set_key_command, state, arg<std::int64_t>("id"), arg<std::string>("key")));
  registry.add("reveal_provider_key", bind_command(reveal_key_command, state, arg<std::int64_t>("id")));
  registry.add("set_default_provider", bind_command(set_default_command, state, arg<std::int64_t>("id")));
  registry.add("set_active_provider", bind_command(set_active_command, state, arg<std::int64_t>("id")));
  registry.add("delete_provider", bind_command(delete_provider_command, state, arg<std::int64_t>("id")));
  registry.add("export_provider_config", bind_command(export_config_command, state, arg<std::int64_t>("id"),
                                                      arg<std::optional<std::string>>("passphrase")));
  registry.add("import_provider_config", bind_command(import_config_command, state, arg<std::string>("share"),
                                                      arg<std::optional<std::string>>("passphrase")));
  registry.add("preview_provider_share", bind_command(preview_share_command, arg<std::string>("share")));
  registry.add("test_provider_share",
               bind_command(test_share_command, arg<std::string>("share"), arg<std::string>("endpoint"),
                            arg<std::string>("model"), arg<std::string>("protocol")));
  registry.add("import_provider_share",
               bind_command(import_share_command, state, arg<std::string>("share"), arg<std::string>("name"),
                            arg<std::string>("endpoint"), arg<std::string>("model"), arg<std::string>("protocol")));
  registry.add("test_provider_connection", bind_command(test_connection_command, state, arg<std::int64_t>("id")));
  registry.add("test_provider_config",
               bind_command(test_config_command, arg<std::string>("endpoint"), arg<std::string>("model"),
                            arg<std::string>("apiKey"), arg<std::string>("kind")));
}

}  // namespace quarnelle
