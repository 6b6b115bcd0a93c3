/*
 * Writes a provider as a share string, reads it back and describes it for a preview. Writing runs
 * from content JSON, optionally sealed, to base64 inside an envelope, whose JSON is base64-encoded
 * again behind the prefix. Reading undoes these layers in reverse and gives each damaged layer its
 * own message. Both directions derive the key with derive_share_key, so they must agree on its
 * byte layout and round count. Text without the prefix goes to the interchange parser, of whose
 * records decoding keeps only the first while the preview lists all names.
 */
#include "brenlow/share/share_string.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fmt/format.h>

#include "brenlow/protocol/provider_protocol.h"
#include "brenlow/protocol/text.h"
#include "brenlow/share/interchange.h"
#include "brenlow/share/lenient_fields.h"
#include "shared/base64.h"
#include "shared/key_cipher.h"
#include "shared/random.h"
#include "shared/record_json.h"
#include "shared/strict_json.h"

namespace quarnelle::brenlow {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view share_format = "quarnelle-provider";
// The envelope does not record this count. Changing it gives another key for the same pass phrase
// and salt, so sealed shares already handed out could no longer be opened.
constexpr int derivation_rounds = 200000;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string to_string(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

AppError reader_error(std::string_view message) { return AppError::invalid_input(std::string(message)); }

// A required text field: present and a string.
std::optional<std::string> text_field(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

struct Envelope {
  std::string format;
  std::string enc;
  std::string salt;
  std::string nonce;
  std::string data;
};

// The order of the names is part of the format: it sets the indices used below and the positions
// when the envelope is an array. New fields belong at the end.
std::optional<Envelope> read_envelope(const Json& value) {
  auto fields = lenient_fields(value, {"format", "version", "enc", "salt", "nonce", "data"});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  Envelope envelope;
  auto format = text_field(f[0]);
  auto enc = text_field(f[2]);
  auto data = text_field(f[5]);
  // The version must be present and fit an unsigned 32-bit integer; its value is not compared with
  // anything here.
  if (!format || !enc || !data || !f[1] || !read_json_integer<std::uint32_t>(*f[1])) return std::nullopt;
  // Salt and nonce may be absent or null, as in an unsealed share, and then stay empty. Any other
  // non-string refuses the envelope.
  for (auto [index, target] : {std::pair{3, &envelope.salt}, std::pair{4, &envelope.nonce}}) {
    const Json* optional = f[static_cast<std::size_t>(index)];
    if (!optional || optional->is_null()) continue;
    if (!optional->is_string()) return std::nullopt;
    *target = optional->get<std::string>();
  }
  envelope.format = std::move(*format);
  envelope.enc = std::move(*enc);
  envelope.data = std::move(*data);
  return envelope;
}

// The first four fields are required. `extra` may be absent but not null, whereas `api_key` may be
// either, and both then mean no key.
std::optional<ShareProvider> read_share_provider(const Json& value) {
  auto fields = lenient_fields(value, {"name", "endpoint", "model", "kind", "extra", "api_key"});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  ShareProvider provider;
  auto name = text_field(f[0]), endpoint = text_field(f[1]), model = text_field(f[2]), kind = text_field(f[3]);
  if (!name || !endpoint || !model || !kind) return std::nullopt;
  provider.name = std::move(*name);
  provider.endpoint = std::move(*endpoint);
  provider.model = std::move(*model);
  provider.kind = std::move(*kind);
  if (f[4]) {
    auto extra = text_field(f[4]);
    if (!extra) return std::nullopt;
    provider.extra = std::move(*extra);
  }
  if (f[5] && !f[5]->is_null()) {
    auto key = text_field(f[5]);
    if (!key) return std::nullopt;
    provider.api_key = std::move(*key);
  }
  return provider;
}

// Broken JSON and a wrong record shape give the same message. Sealed and unsealed content both end
// here, so they obey the same rules.
Result<ShareProvider> parse_share_content(std::string_view bytes) {
  auto parsed = parse_strict_json(bytes);
  if (!parsed) return fail(reader_error("分享内容解析失败"));
  auto provider = read_share_provider(*parsed);
  if (!provider) return fail(reader_error("分享内容解析失败"));
  return std::move(*provider);
}

Result<ShareProvider> decode_share_string(std::string_view rest, const std::optional<std::string>& passphrase) {
  auto envelope_bytes = base64_decode(trim_unicode_whitespace(rest));
  if (!envelope_bytes) return fail(reader_error("分享串损坏（base64 解码失败）"));
  auto envelope_json = parse_strict_json(*envelope_bytes);
  std::optional<Envelope> envelope;
  if (envelope_json) envelope = read_envelope(*envelope_json);
  if (!envelope) return fail(reader_error("分享串损坏（信封解析失败）"));
  if (envelope->format != share_format) return fail(reader_error("分享串格式不匹配"));
  // Unsealed content is only base64, and a pass phrase given along with it is ignored.
  if (envelope->enc == "none") {
    auto content = base64_decode(envelope->data);
    if (!content) return fail(reader_error("分享串损坏（数据解码失败）"));
    return parse_share_content(*content);
  }
  if (envelope->enc != "pw-aes-gcm") return fail(reader_error(fmt::format("不支持的分享加密方式: {}", envelope->enc)));
  // Checked before salt, nonce and data are decoded, so the user is asked for the pass phrase
  // before any damage in those fields is reported.
  if (!passphrase || passphrase->empty()) return fail(reader_error("该分享串已加密，请输入分享口令"));
  auto salt = base64_decode(envelope->salt);
  if (!salt) return fail(reader_error("分享串损坏（salt 解码失败）"));
  auto nonce = base64_decode(envelope->nonce);
  // A nonce that is not 12 bytes cannot be used: the share is damaged.
  if (!nonce || nonce->size() != KeyCipher::kNonceSize) return fail(reader_error("分享串损坏（nonce 解码失败）"));
  auto sealed = base64_decode(envelope->data);
  if (!sealed) return fail(reader_error("分享串损坏（密文解码失败）"));
  KeyCipher cipher(derive_share_key(*passphrase, *salt));
  // The size check above makes this copy fit the fixed-size nonce exactly.
  KeyCipher::Nonce nonce_bytes{};
  std::copy(nonce->begin(), nonce->end(), nonce_bytes.begin());
  auto plain = cipher.decrypt(nonce_bytes, as_bytes(*sealed));
  // GCM authenticates the data, and a wrong key fails in the same way as altered bytes, so the
  // message has to name both causes.
  if (!plain) return fail(reader_error("口令错误或分享串已损坏"));
  return parse_share_content(to_string(*plain));
}

}  // namespace

nlohmann::ordered_json serialize_share_provider(const ShareProvider& provider) {
  Json out = Json::object();
  out["name"] = provider.name;
  out["endpoint"] = provider.endpoint;
  out["model"] = provider.model;
  out["kind"] = provider.kind;
  out["extra"] = provider.extra;
  if (provider.api_key) out["api_key"] = *provider.api_key;
  return out;
}

// The salt goes before the pass phrase in every hash, and the 32-byte digest before both. Any
// change of order gives a different key and breaks existing sealed shares.
std::array<std::uint8_t, 32> derive_share_key(std::string_view passphrase, std::string_view salt) {
  std::array<std::uint8_t, 32> digest{};
  std::string first;
  first.reserve(salt.size() + passphrase.size());
  first.append(salt).append(passphrase);
  SHA256(reinterpret_cast<const unsigned char*>(first.data()), first.size(), digest.data());
  // One buffer serves all rounds: 32 bytes of digest, then salt, then pass phrase. A 16-byte salt
  // and an 8-byte pass phrase make 56 bytes, with the pass phrase starting at offset 48.
  std::string round_input(digest.size() + salt.size() + passphrase.size(), '\0');
  std::copy(salt.begin(), salt.end(), round_input.begin() + 32);
  std::copy(passphrase.begin(), passphrase.end(), round_input.begin() + 32 + static_cast<std::ptrdiff_t>(salt.size()));
  for (int round = 0; round < derivation_rounds; ++round) {
    // Only the first 32 bytes change from round to round; salt and pass phrase stay in place.
    std::copy(digest.begin(), digest.end(), round_input.begin());
    SHA256(reinterpret_cast<const unsigned char*>(round_input.data()), round_input.size(), digest.data());
  }
  return digest;
}

Result<std::string> encode_provider_share(const ShareProvider& provider, const std::optional<std::string>& passphrase) {
  std::string content;
  // `dump` throws when a text is not valid UTF-8; the catch turns that into an error result.
  try {
    content = serialize_share_provider(provider).dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::custom(fmt::format("序列化分享内容失败: {}", e.what())));
  }
  Json envelope = Json::object();
  envelope["format"] = share_format;
  envelope["version"] = 1;
  // An empty pass phrase means the same as none, matching the reader, which refuses an empty one
  // for sealed shares.
  if (!passphrase || passphrase->empty()) {
    envelope["enc"] = "none";
    envelope["data"] = base64_encode(content);
  } else {
    // Salt and nonce are drawn anew for each share, so sharing the same provider twice under one
    // pass phrase gives different strings. GCM must not see the same key and nonce twice.
    auto salt = random_bytes(16);
    if (!salt) return fail(AppError::custom(fmt::format("生成 salt 失败: {}", salt.error().text)));
    auto nonce = random_bytes(KeyCipher::kNonceSize);
    if (!nonce) return fail(AppError::custom(fmt::format("生成 nonce 失败: {}", nonce.error().text)));
    KeyCipher cipher(derive_share_key(*passphrase, *salt));
    KeyCipher::Nonce nonce_bytes{};
    std::copy(nonce->begin(), nonce->end(), nonce_bytes.begin());
    QN_TRY(auto sealed, cipher.encrypt(nonce_bytes, as_bytes(content)));
    // Salt and nonce travel in the clear, because the reader needs both before it can open the
    // data.
    envelope["enc"] = "pw-aes-gcm";
    envelope["salt"] = base64_encode(*salt);
    envelope["nonce"] = base64_encode(*nonce);
    envelope["data"] = base64_encode(to_string(sealed));
  }
  std::string envelope_text;
  try {
    envelope_text = envelope.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::custom(fmt::format("序列化信封失败: {}", e.what())));
  }
  return std::string(share_prefix) + base64_encode(envelope_text);
}

Result<ShareProvider> decode_provider_share(std::string_view text, const std::optional<std::string>& passphrase) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  // The prefix is cut off before decoding, since its '-' and '.' are not standard base64
  // characters.
  if (trimmed.starts_with(share_prefix)) return decode_share_string(trimmed.substr(share_prefix.size()), passphrase);
  if (trimmed.starts_with('{')) {
    // The interchange format has no sealing, so the pass phrase plays no part on this path.
    QN_TRY(auto imported, parse_brenlow_profile(trimmed));
    if (imported.records.empty()) return fail(reader_error("分享串里没有可导入的配置"));
    return std::move(imported.records.front());
  }
  return fail(reader_error("不是有效的分享串（既非 Quarnelle 串，也非 brenlow 互通格式）"));
}

// For example " OpenAI_Compatible " gives OpenAi, while an empty or unknown text gives none.
std::optional<ShareProtocol> parse_share_protocol(std::string_view text) {
  std::string name = ascii_lower(trim_unicode_whitespace(text));
  if (name == "anthropic") return ShareProtocol::Anthropic;
  if (name == "openai" || name == "openai_compatible") return ShareProtocol::OpenAi;
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& out, const SharePreview& preview) { write_record_json(out, preview); }

Result<SharePreview> preview_provider_share(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  SharePreview preview;
  ShareProvider first;
  if (trimmed.starts_with(share_prefix)) {
    // Without a pass phrase a sealed share stops here with the request to enter one, so nothing of
    // its content is shown.
    QN_TRY(first, decode_provider_share(trimmed, std::nullopt));
    preview.format = "quarnelle";
    preview.bundle_names = {first.name};
  } else {
    // Unlike decoding, this does not look for a leading '{'; any text without the prefix gets the
    // parser's own messages.
    QN_TRY(auto imported, parse_brenlow_profile(trimmed));
    if (imported.records.empty()) return fail(reader_error("分享串里没有可导入的配置"));
    preview.format = "brenlow";
    preview.bundle = imported.bundle;
    preview.skipped = imported.skipped;
    // The names are copied before the first record is moved out below; the other way round, the
    // first name could be lost.
    for (const auto& record : imported.records) preview.bundle_names.push_back(record.name);
    first = std::move(imported.records.front());
  }
  preview.name = first.name;
  preview.endpoint = first.endpoint;
  preview.model = first.model;
  preview.kind = first.kind;
  // Only the presence of a key is passed on, never the key itself; a key of nothing but whitespace
  // counts as none.
  preview.has_key = first.api_key && !is_blank(*first.api_key);
  preview.protocol = is_anthropic_provider(first.extra, first.endpoint) ? "anthropic" : "openai";
  return preview;
}

}  // namespace quarnelle::brenlow
