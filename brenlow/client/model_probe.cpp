/*
 * Sends one GET for an endpoint's model list and turns the answer into sorted model ids or into a
 * typed VerifyError. probe_provider_models_with does the work: it builds the URL and the
 * protocol's headers, times the call, classifies the status, then reads the entries with the help
 * of read_model_limits and is_chat_model. Errors stay typed until format_verify_error makes the
 * user's text or serialize_verify_error makes JSON. verify_provider_endpoint reduces a probe to
 * pass or fail. The one object shared between calls is the client held by shared_probe_client.
 */
#include "brenlow/client/model_probe.h"

#include <array>
#include <chrono>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "brenlow/protocol/endpoint.h"
#include "brenlow/protocol/text.h"
#include "shared/plain_json.h"

namespace quarnelle::brenlow {
namespace {

using Json = nlohmann::ordered_json;

// Matched as substrings anywhere in a lower-cased id, so an entry with a capital letter would
// never match. Short entries reach widely: a new one has to be checked against the names of chat
// models too.
constexpr std::array<std::string_view, 32> non_chat_patterns = {
    "embedding", "embed", "bge-", "gte-", "e5-", "rerank", "whisper", "sensevoice", "cosyvoice", "tts",
    "asr", "stable-diffusion", "sdxl", "kolors", "flux", "image", "dall-e", "seedream", "seedance", "t2i",
    "i2v", "t2v", "img2video", "cogvideo", "hailuo", "minimax-h3", "speech", "transcribe", "captioner",
    "ocr", "moderation", "guard"};

// API hosts usually reached from mainland China only through a proxy.
constexpr std::array<std::string_view, 6> proxy_hint_hosts = {
    "api.openai.com", "api.anthropic.com", "generativelanguage.googleapis.com",
    "openrouter.ai",  "api.groq.com",      "api.x.ai"};

// A function-local static: the language makes concurrent first calls wait for a single
// construction, so no lock is needed.
const HttpClient& shared_probe_client() {
  static const HttpClient client = [] {
    HttpClientOptions options;
    options.connect_timeout = std::chrono::seconds(10);
    options.total_timeout = std::chrono::seconds(20);
    return HttpClient(options);
  }();
  return client;
}

// Accepts a limit written as an integer, a float or a decimal string and returns it only when it
// lies in 1 to 4294967295. Everything else gives nullopt, which makes first_limit try its next
// key. Fractions are cut off, so 8192.9 gives 8192, while 0.5 becomes 0 and is refused.
std::optional<std::uint32_t> limit_value(const Json& value) {
  constexpr std::uint64_t ceiling = std::uint64_t{1} << 32;
  auto accept = [&](std::uint64_t v) -> std::optional<std::uint32_t> {
    if (v == 0 || v >= ceiling) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  };
  // Has to come before the signed test, because is_number_integer is also true for unsigned
  // values, and one above the int64 range would turn negative there.
  if (value.is_number_unsigned()) return accept(value.get<std::uint64_t>());
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    return v > 0 ? accept(static_cast<std::uint64_t>(v)) : std::nullopt;
  }
  if (value.is_number_float()) {
    double v = value.get<double>();
    // Written as a negated comparison so that NaN is refused as well. The upper bound must be
    // checked before the cast, since converting an out-of-range double to an integer is undefined.
    if (!(v >= 0) || v >= static_cast<double>(ceiling)) return std::nullopt;
    return accept(static_cast<std::uint64_t>(v));
  }
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with('+')) text.remove_prefix(1);
    // The length counts leading zeros, so a padded number of more than 20 digits is refused
    // however small it is.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      // Testing after each digit keeps v below 2^32 before the next multiplication, so the 64-bit
      // arithmetic cannot overflow. "4294967296" is refused at its last digit.
      if (v >= ceiling) return std::nullopt;
    }
    return accept(v);
  }
  return std::nullopt;
}

// Tries every key in a nested "top_provider" object before looking at the entry itself; within one
// scope the order of the keys is their priority. A value that limit_value refuses does not end the
// search: a nested context_length of 0 beside an outer one of 32768 gives 32768.
std::optional<std::uint32_t> first_limit(const Json& entry, std::initializer_list<const char*> keys) {
  for (const Json* scope : {entry.contains("top_provider") && entry["top_provider"].is_object()
                                ? &entry["top_provider"]
                                : nullptr,
                            &entry}) {
    if (!scope) continue;
    for (const char* key : keys) {
      auto it = scope->find(key);
      if (it == scope->end()) continue;
      if (auto v = limit_value(*it)) return v;
    }
  }
  return std::nullopt;
}

// Looks for error.message, then for "error" as a plain string, then for a top-level "message", and
// falls back to the status, as in "HTTP 502". The body {"error":{"code":1},"message":"no quota"}
// gives "no quota", because the error object holds no message text.
std::string error_detail(std::uint16_t status, const std::string& body) {
  // A body that does not parse becomes JSON null, which skips the lookups and leads to the status
  // text.
  Json parsed = parse_plain_json(body).value_or(Json());
  std::optional<std::string> found;
  if (parsed.is_object()) {
    auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) found = message->get<std::string>();
    } else if (error != parsed.end() && error->is_string()) {
      found = error->get<std::string>();
    }
    if (!found) {
      auto message = parsed.find("message");
      if (message != parsed.end() && message->is_string()) found = message->get<std::string>();
    }
  }
  if (found && !is_blank(*found)) return std::string(take_scalar_values(trim_unicode_whitespace(*found), 300));
  return fmt::format("HTTP {}", status);
}

}  // namespace

// The last branch serves Malformed alone. An alternative added to the variant needs its own branch
// before it; otherwise it is reported as unreadable content if it has a detail field, or fails to
// compile if it has none.
std::string format_verify_error(const VerifyError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, verify::AuthFailed>)
          return fmt::format("鉴权失败（密钥无效、已过期，或账号 / 地区无权访问）：{}", e.detail);
        else if constexpr (std::is_same_v<T, verify::NotFound>)
          return fmt::format("端点不存在：{}", e.requested_url);
        else if constexpr (std::is_same_v<T, verify::Unreachable>)
          return fmt::format("无法连接到端点{}", e.proxy_hint ? "（国内访问该站点可能需要代理）" : "");
        else if constexpr (std::is_same_v<T, verify::ModelNotFound>)
          return fmt::format("端点不认识该模型，它提供了 {} 个可选模型", e.available.size());
        else if constexpr (std::is_same_v<T, verify::ProtocolMismatch>)
          return fmt::format("密钥要求 {} 协议，当前配置不匹配", provider_protocol_debug_name(e.expect));
        else if constexpr (std::is_same_v<T, verify::MissingExtraField>)
          return fmt::format("缺少该服务商要求的配置项：{}", e.key);
        else
          return fmt::format("端点返回了无法解析的内容：{}", e.detail);
      },
      error);
}

nlohmann::ordered_json serialize_verify_error(const VerifyError& error) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, verify::AuthFailed>) {
          out["code"] = "auth_failed";
          out["detail"] = e.detail;
        } else if constexpr (std::is_same_v<T, verify::NotFound>) {
          out["code"] = "not_found";
          out["requested_url"] = e.requested_url;
          // Without a suggestion the key is still written, with a null value, so the object has
          // the same fields either way.
          out["suggested_url"] = e.suggested_url ? nlohmann::ordered_json(*e.suggested_url) : nullptr;
        } else if constexpr (std::is_same_v<T, verify::Unreachable>) {
          out["code"] = "unreachable";
          out["proxy_hint"] = e.proxy_hint;
        } else if constexpr (std::is_same_v<T, verify::ModelNotFound>) {
          out["code"] = "model_not_found";
          out["available"] = e.available;
        } else if constexpr (std::is_same_v<T, verify::ProtocolMismatch>) {
          out["code"] = "protocol_mismatch";
          out["expect"] = std::string(serialize_provider_protocol(e.expect));
        } else if constexpr (std::is_same_v<T, verify::MissingExtraField>) {
          out["code"] = "missing_extra_field";
          out["key"] = e.key;
        } else {
          out["code"] = "malformed";
          out["detail"] = e.detail;
        }
      },
      error);
  return out;
}

// Filters by exclusion: an id counts as chat unless it is blank, starts with "lora/" or contains a
// listed pattern. "Qwen3-Embedding-8B" is refused through "embedding", whereas an unfamiliar name
// passes.
bool is_chat_model(std::string_view id) {
  std::string lower = ascii_lower(trim_unicode_whitespace(id));
  if (lower.empty() || lower.starts_with("lora/")) return false;
  for (auto pattern : non_chat_patterns)
    if (lower.find(pattern) != std::string::npos) return false;
  return true;
}

// The first value of the pair is the context window, the second the output limit, each empty when
// no key has a usable value. An entry with max_output_tokens 8192 and max_tokens 4096 reports
// 8192, since max_tokens is tried last.
std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> read_model_limits(const Json& entry) {
  if (!entry.is_object()) return {};
  return {first_limit(entry, {"context_length", "context_window", "max_context_length", "max_input_tokens"}),
          first_limit(entry, {"max_completion_tokens", "max_output_tokens", "max_tokens"})};
}

// Success means that the endpoint answered with a 2xx status, not that models were found: a result
// may hold nothing but the latency. ModelNotFound and ProtocolMismatch are never produced here.
std::expected<ProbeResult, VerifyError> probe_provider_models_with(const HttpClient& client,
                                                                   std::string_view base_url,
                                                                   std::string_view api_key,
                                                                   ProviderProtocol protocol) {
  std::string base(trim_unicode_whitespace(base_url));
  if (base.empty()) return std::unexpected(verify::MissingExtraField{"base_url"});
  // Other protocols use the base as entered. Further down, suggest_versioned_base works on this
  // adjusted base, not on the caller's text.
  if (protocol == ProviderProtocol::Anthropic) base = ensure_versioned_base(base);
  std::string url = join_base_and_path(base, "models");
  std::string key(trim_unicode_whitespace(api_key));

  HttpRequest request("GET", url);
  // A blank key sends no credential header at all, so an endpoint that needs no key can be probed.
  if (protocol == ProviderProtocol::Anthropic) {
    request.header("anthropic-version", "2023-06-01");
    if (!key.empty()) request.header("x-api-key", key);
  } else if (!key.empty()) {
    request.header("Authorization", "Bearer " + key);
  }

  auto started = std::chrono::steady_clock::now();
  auto response = client.send(std::move(request));
  // The steady clock is unaffected by changes of the system time. The interval ends when send
  // returns, before read_text is called.
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!response) {
    // Host names compare without regard to case, so the URL is lower-cased to match the lower-case
    // list.
    std::string lower = ascii_lower(url);
    bool hint = false;
    for (auto host : proxy_hint_hosts) hint = hint || lower.find(host) != std::string::npos;
    return std::unexpected(verify::Unreachable{hint});
  }
  auto text = response->read_text();
  // A body that cannot be read counts as empty, so a failing status is still classified. The text
  // is made valid UTF-8 because the detail may end up in JSON, and nlohmann's dump throws on
  // invalid UTF-8 by default.
  std::string body = text ? to_valid_utf8(*text) : std::string();
  std::uint16_t status = response->status();
  if (status < 200 || status > 299) {
    // The vendor may echo the key in its error; it is shown to the user.
    std::string detail = error_detail(status, response->redact_credentials(body));
    if (status == 401 || status == 403) return std::unexpected(verify::AuthFailed{detail});
    if (status == 404) return std::unexpected(verify::NotFound{url, suggest_versioned_base(base)});
    // Collects every other status outside 2xx: a 429 without a readable message becomes Malformed
    // with the detail "HTTP 429".
    return std::unexpected(verify::Malformed{detail});
  }

  ProbeResult result;
  // Clamped to the range of the field before the cast, so a long interval saturates instead of
  // wrapping.
  result.latency_ms = static_cast<std::uint32_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(elapsed.count(), 0), std::numeric_limits<std::uint32_t>::max()));
  std::optional<Json> readable = parse_plain_json(body);
  if (!readable) {
    // A 2xx answer that is not JSON, such as a web page, is taken as a wrong path only when a
    // versioned base can be suggested. Without one the probe passes with no models.
    if (auto suggestion = suggest_versioned_base(base)) return std::unexpected(verify::NotFound{url, suggestion});
    return result;
  }
  const Json& parsed = *readable;
  // Points into readable, which must outlive the loop. Two shapes are accepted, an object with a
  // "data" array and a bare array; other JSON leaves this null and ends in success without models.
  const Json* entries = nullptr;
  if (parsed.is_object() && parsed.contains("data") && parsed["data"].is_array())
    entries = &parsed["data"];
  else if (parsed.is_array())
    entries = &parsed;
  if (!entries) return result;

  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const auto& entry : *entries) {
    std::optional<std::string> id;
    if (entry.is_object() && entry.contains("id") && entry["id"].is_string())
      id = entry["id"].get<std::string>();
    else if (entry.is_string())
      id = entry.get<std::string>();
    if (!id) continue;
    std::string trimmed(trim_unicode_whitespace(*id));
    // Limits are stored before the duplicate test below, so model_limits may name an id twice and
    // does not run parallel to models; look entries up by id, not by index.
    if (entry.is_object()) {
      auto [context, output] = read_model_limits(entry);
      if (context || output) result.model_limits.push_back({trimmed, context, output});
    }
    // The set receives a copy, so trimmed can still be moved afterwards. The first occurrence
    // fixes an id's place in the list.
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    ids.push_back(std::move(trimmed));
  }
  // Copies the ids rather than moving them, because the fallback below may need the full list.
  for (auto& id : ids) (is_chat_model(id) ? result.models : result.other_models).push_back(id);
  // With only "bge-m3" and "whisper-1" listed, both land in other_models first; then models takes
  // the whole list and other_models is emptied, so no id appears in both.
  if (result.models.empty()) {
    result.models = std::move(ids);
    result.other_models.clear();
  }
  return result;
}

std::expected<ProbeResult, VerifyError> probe_provider_models(std::string_view base_url, std::string_view api_key,
                                                              ProviderProtocol protocol) {
  return probe_provider_models_with(shared_probe_client(), base_url, api_key, protocol);
}

quarnelle::Status verify_provider_endpoint(std::string_view endpoint, std::string_view api_key) {
  std::string cleaned = trim_trailing_slashes(endpoint);
  std::string lower = ascii_lower(cleaned);
  // This branch never looks at the key, and "/tts" may stand anywhere in the address.
  if (lower.find("openspeech") != std::string::npos) {
    if (lower.find("/tts") != std::string::npos) return {};
    return std::unexpected(quarnelle::AppError::custom(fmt::format("火山语音配音端点应为 {}", volcano_speech_endpoint)));
  }
  // A probe that succeeds without listing a model also passes.
  auto probe = probe_provider_models(cleaned, trim_unicode_whitespace(api_key), ProviderProtocol::OpenAiCompatible);
  if (!probe)
    return std::unexpected(quarnelle::AppError::custom(fmt::format("连接测试失败：{}", format_verify_error(probe.error()))));
  return {};
}

// Uses Kind::Failed, so display returns this text without the invalid-parameter prefix.
MediaError MediaError::client_init_failed(std::string_view reason) {
  return {Kind::Failed, fmt::format("HTTP 客户端初始化失败（请检查代理设置）: {}", reason)};
}

std::string MediaError::display() const {
  return kind == Kind::InvalidParam ? fmt::format("参数无效: {}", text) : text;
}

}  // namespace quarnelle::brenlow
