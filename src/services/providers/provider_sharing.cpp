/*
 * Converts between stored providers and portable text. Exports load the row, decrypt its key and
 * let the kit encode both; imports decode the text, fill in blanks and end in store_share_record,
 * where the key is encrypted again under this installation's cipher. The import functions differ
 * in how much they adjust the record before it is stored.
 */
#include "services/providers/provider_sharing.h"

#include "brenlow/protocol/provider_protocol.h"
#include "brenlow/share/interchange.h"
#include "services/providers/provider_keys.h"
#include "services/providers/provider_store.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// The fallback is returned untrimmed, so callers that fall back to outside text trim it
// themselves.
std::string trimmed_or(std::string_view text, std::string_view fallback) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

Result<ApiProvider> store_share_record(database::Database& db, const KeyCipher& cipher,
                                       const brenlow::ShareProvider& record) {
  // The two absent values are enabled and is_default, which the insert reads as false; the first
  // provider of its kind still becomes active.
  ApiProviderInput input{record.name, record.endpoint, record.model, record.kind,
                         std::nullopt, std::nullopt,    record.api_key, record.extra};
  QN_TRY(auto id, insert_api_provider(db, cipher, input));
  // Read back so that the caller sees the row as stored, with its timestamps and active flag.
  return get_api_provider(db, id);
}

}  // namespace

Result<std::string> export_provider_config(database::Database& db, const KeyCipher& cipher,
                                           std::int64_t provider_id, const std::optional<std::string>& passphrase) {
  // Loaded before the key, because the key look-up reports a missing row as no key, while this
  // reports NotFound.
  QN_TRY(auto provider, get_api_provider(db, provider_id));
  QN_TRY(auto key, decrypt_provider_api_key(db, cipher, provider_id));
  brenlow::ShareProvider record{provider.name, provider.endpoint, provider.model,
                                provider.kind, provider.extra,    std::move(key)};
  return brenlow::encode_provider_share(record, passphrase);
}

Result<ApiProvider> import_provider_config(database::Database& db, const KeyCipher& cipher,
                                           const std::string& share, const std::optional<std::string>& passphrase) {
  QN_TRY(auto record, brenlow::decode_provider_share(share, passphrase));
  // The insert's own defaults apply only to absent values, and these are always present, so blank
  // ones are replaced here.
  record.kind = trimmed_or(record.kind, "chat");
  record.extra = trimmed_or(record.extra, "{}");
  return store_share_record(db, cipher, record);
}

Result<ApiProvider> import_provider_share(database::Database& db, const KeyCipher& cipher, const std::string& share,
                                          const std::string& name, const std::string& endpoint,
                                          const std::string& model, const std::string& protocol) {
  QN_TRY(auto record, brenlow::decode_provider_share(share, std::nullopt));
  record.kind = trimmed_or(record.kind, "chat");
  // The form's name wins, then the share's, then the fixed name below, as the insert refuses a
  // blank one.
  std::string chosen_name = trimmed_or(name, trim_unicode_whitespace(record.name));
  record.name = chosen_name.empty() ? "导入的供应商" : chosen_name;
  record.endpoint = trimmed_or(endpoint, trim_unicode_whitespace(record.endpoint));
  // No fallback to the share: a model field the user emptied is stored empty.
  record.model = std::string(trim_unicode_whitespace(model));
  if (record.kind == "chat") {
    // The share's extra is outside text: the depth cap keeps it safe to write out again.
    auto parsed = parse_strict_json(record.extra, last_repeated_key_wins());
    // Extra text that does not parse or is not an object is replaced by an empty object, so the
    // import goes on without it.
    auto extra = parsed && parsed->is_object() ? std::move(*parsed) : nlohmann::ordered_json::object();
    // The form's choice overrides the share's. With any other choice,
    // {"protocol":"anthropic","x":1} becomes {"x":1}, leaving no old protocol behind.
    if (brenlow::parse_share_protocol(protocol) == brenlow::ShareProtocol::Anthropic)
      extra["protocol"] = "anthropic";
    else
      extra.erase("protocol");
    record.extra = extra.dump();
  } else {
    record.extra = trimmed_or(record.extra, "{}");
  }
  return store_share_record(db, cipher, record);
}

Result<std::vector<ApiProvider>> import_provider_bundle(database::Database& db, const KeyCipher& cipher,
                                                        const std::string& share) {
  QN_TRY(auto imported, brenlow::parse_brenlow_profile(share));
  std::vector<ApiProvider> created;
  for (const auto& record : imported.records) {
    // Each record is stored by itself, and the first failure ends the loop and returns its error
    // instead of the list.
    QN_TRY(auto provider, store_share_record(db, cipher, record));
    created.push_back(std::move(provider));
  }
  return created;
}

Result<std::string> write_brenlow_profile(database::Database& db, const KeyCipher& cipher,
                                          std::int64_t provider_id) {
  QN_TRY(auto provider, get_api_provider(db, provider_id));
  // Checked before the key is decrypted, so an unsupported kind never has its key opened.
  if (provider.kind != "chat")
    return fail(AppError::invalid_input("brenlow 只能表达对话供应商；生图 / 视频 / 配音请用 Quarnelle 分享串"));
  QN_TRY(auto key, decrypt_provider_api_key(db, cipher, provider_id));
  // The protocol is worked out from the stored extra and endpoint; a provider without a key is
  // written with an empty one.
  return brenlow::write_brenlow_text(provider.name, brenlow::is_anthropic_provider(provider.extra, provider.endpoint),
                                     provider.endpoint, key.value_or(""), provider.model);
}

}  // namespace quarnelle
