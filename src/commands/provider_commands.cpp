// Provider commands: the preset catalogue, provider rows with their encrypted
// keys, the active/default choice, connection tests, model listing, share
// strings and the interchange format.

#include <optional>
#include <string>

#include "brenlow/share/share_string.h"
#include "commands/command_registry.h"
#include "services/providers/provider_checks.h"
#include "services/providers/provider_keys.h"
#include "services/providers/provider_presets.h"
#include "services/providers/provider_sharing.h"
#include "services/providers/provider_store.h"

namespace quarnelle {

void register_provider_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using Text = std::string;
  using param::arg;
  using param::cipher;
  using param::db;
  registry.add("list_provider_presets", bind_command(list_provider_presets));
  registry.add("list_providers", bind_command(list_providers, db));
  registry.add("fetch_provider_models",
               bind_command(fetch_provider_models, db, cipher, arg<std::optional<Id>>("id"), arg<Text>("endpoint"),
                            arg<Text>("apiKey"), arg<Text>("kind"), arg<Text>("protocol")));
  registry.add("export_provider_brenlow", bind_command(write_brenlow_profile, db, cipher, arg<Id>("id")));
  registry.add("import_provider_bundle", bind_command(import_provider_bundle, db, cipher, arg<Text>("share")));
  registry.add("get_provider", bind_command(get_api_provider, db, arg<Id>("id")));
  registry.add("create_provider", bind_command(insert_api_provider, db, cipher, arg<ApiProviderInput>("input")));
  registry.add("update_provider", bind_command(update_provider, db, arg<Id>("id"), arg<ApiProviderInput>("input")));
  registry.add("set_provider_key", bind_command(set_provider_key, db, cipher, arg<Id>("id"), arg<Text>("key")));
  registry.add("reveal_provider_key", bind_command(reveal_provider_key, db, cipher, arg<Id>("id")));
  registry.add("set_default_provider", bind_command(set_default_provider, db, arg<Id>("id")));
  registry.add("set_active_provider", bind_command(set_active_provider, db, arg<Id>("id")));
  registry.add("delete_provider", bind_command(delete_provider, db, arg<Id>("id")));
  registry.add("export_provider_config", bind_command(export_provider_config, db, cipher, arg<Id>("id"),
                                                      arg<std::optional<Text>>("passphrase")));
  registry.add("import_provider_config", bind_command(import_provider_config, db, cipher, arg<Text>("share"),
                                                      arg<std::optional<Text>>("passphrase")));
  registry.add("preview_provider_share", bind_command(brenlow::preview_provider_share, arg<Text>("share")));
  registry.add("test_provider_share", bind_command(test_provider_share, arg<Text>("share"), arg<Text>("endpoint"),
                                                   arg<Text>("model"), arg<Text>("protocol")));
  registry.add("import_provider_share",
               bind_command(import_provider_share, db, cipher, arg<Text>("share"), arg<Text>("name"),
                            arg<Text>("endpoint"), arg<Text>("model"), arg<Text>("protocol")));
  registry.add("test_provider_connection", bind_command(test_provider_connection, db, cipher, arg<Id>("id")));
  registry.add("test_provider_config", bind_command(test_provider_config, arg<Text>("endpoint"), arg<Text>("model"),
                                                    arg<Text>("apiKey"), arg<Text>("kind")));
}

}  // namespace quarnelle
