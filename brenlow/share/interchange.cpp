/*
 * Turns pasted JSON profiles into share records and writes one profile back as JSON text. The
 * parser checks the envelope first (object, then version, kind and data), and only then reads
 * profiles. Reading merely collects raw texts under their accepted spellings; trimming, defaults
 * and the choice of protocol wait for the conversion. Errors travel back as results, so the first
 * malformed field ends the whole import, even inside a bundle.
 */
#include "brenlow/share/interchange.h"

#include <fmt/format.h>

#include "brenlow/protocol/text.h"
#include "shared/strict_json.h"

namespace quarnelle::brenlow {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view default_anthropic_model = "claude-opus-4-8";

AppError json_error(std::string_view detail) {
  return AppError::invalid_input(fmt::format("不是合法的 JSON：{}", detail));
}
AppError missing_data() { return AppError::invalid_input("缺少 data 对象"); }

// The member under any of its spellings; two spellings given is an error.
Result<const Json*> find_spelled(const Json& object, std::initializer_list<std::string_view> spellings) {
  // Goes through all spellings even after a hit, since a second hit is the error. The message
  // names the first spelling whichever two were given: `baseUrl` together with `base_url` is
  // reported as `baseURL`.
  const Json* found = nullptr;
  for (auto key : spellings) {
    const Json* member = find_json_member(object, key);
    if (!member) continue;
    if (found) return fail(json_error(fmt::format("duplicate field `{}`", *spellings.begin())));
    found = member;
  }
  return found;
}

// An absent member is no error and leaves `out` as it was, so the profile keeps its empty string;
// a member that cannot be read as a string fails.
Status read_text(const Json& object, std::initializer_list<std::string_view> spellings, std::string& out) {
  QN_TRY(const Json* member, find_spelled(object, spellings));
  if (!member) return {};
  auto text = read_json_string(*member);
  if (!text) return fail(json_error(text.error().text));
  out = std::move(*text);
  return {};
}

// Accepts the hints as an object or as an array with the tool id as its only element. Absent, null
// and `[]` all leave `tool_id` empty; a longer array or another type is an error.
Status read_hints(const Json& object, std::string& tool_id) {
  const Json* hints = find_json_member(object, "hints");
  if (!hints || hints->is_null()) return {};
  if (hints->is_object()) return read_text(*hints, {"toolId", "tool_id"}, tool_id);
  if (hints->is_array() && hints->size() <= 1) {
    if (hints->empty()) return {};
    auto text = read_json_string((*hints)[0]);
    if (!text) return fail(json_error(text.error().text));
    tool_id = std::move(*text);
    return {};
  }
  return fail(json_error(fmt::format("invalid type: {}, expected struct Hints", describe_json_value(*hints))));
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles)
    if (text.find(needle) != std::string::npos) return true;
  return false;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// The profiles of a bundle's data: {"profiles"|"api_profiles": [...]}, or the
// same fields in order as an array: [[...]], or [] for none.
Result<std::vector<const Json*>> bundle_profiles(const Json& data) {
  const Json* list = nullptr;
  if (data.is_object()) {
    QN_TRY(list, find_spelled(data, {"profiles", "api_profiles"}));
  } else if (data.is_array() && data.size() <= 1) {
    if (!data.empty()) list = &data[0];
  } else {
    return fail(json_error(fmt::format("invalid type: {}, expected struct BundleData", describe_json_value(data))));
  }
  // The pointers refer into `data`, so the parsed document must outlive the returned list.
  std::vector<const Json*> out;
  if (!list) return out;
  if (!list->is_array())
    return fail(json_error(fmt::format("invalid type: {}, expected a sequence", describe_json_value(*list))));
  for (const auto& element : *list) out.push_back(&element);
  return out;
}

}  // namespace

Result<InterchangeProfile> read_interchange_profile(const Json& value) {
  if (!value.is_object()) return fail(missing_data());
  InterchangeProfile profile;
  QN_CHECK(read_text(value, {"name"}, profile.name));
  QN_CHECK(read_text(value, {"provider"}, profile.provider));
  QN_CHECK(read_text(value, {"baseURL", "baseUrl", "base_url"}, profile.base_url));
  QN_CHECK(read_text(value, {"apiKey", "api_key"}, profile.api_key));
  QN_CHECK(read_text(value, {"model"}, profile.model));
  QN_CHECK(read_hints(value, profile.hints_tool_id));
  QN_CHECK(read_text(value, {"toolId", "tool_id"}, profile.tool_id));
  QN_CHECK(read_text(value, {"authType", "auth_type"}, profile.auth_type));
  return profile;
}

ShareProvider convert_interchange_profile(const InterchangeProfile& profile) {
  // The id from the hints wins; the profile's own tool id counts only when the hint is blank.
  std::string tool = is_blank(profile.hints_tool_id) ? profile.tool_id : profile.hints_tool_id;
  std::string vendor = ascii_lower(trim_unicode_whitespace(profile.provider));
  std::string model_lower = ascii_lower(trim_unicode_whitespace(profile.model));
  std::string tool_lower = ascii_lower(trim_unicode_whitespace(tool));
  // One matching sign is enough. Vendor and tool match anywhere in the text, the model only at its
  // start: vendor "My-Claude" gives Anthropic, while model "my-claude-x" alone does not.
  bool anthropic = contains_any(vendor, {"anthropic", "claude"}) || model_lower.starts_with("claude-") ||
                   contains_any(tool_lower, {"claude", "anthropic"});
  ShareProvider record;
  record.name = trimmed(profile.name);
  if (record.name.empty()) record.name = "导入的供应商";
  record.endpoint = trimmed(profile.base_url);
  record.model = trimmed(profile.model);
  // Only Anthropic profiles get a default model; for others an empty model stays empty. The
  // protocol was settled above from the given model, so this default cannot influence it.
  if (record.model.empty() && anthropic) record.model = default_anthropic_model;
  record.kind = "chat";
  record.extra = anthropic ? R"({"protocol":"anthropic"})" : "{}";
  std::string key = trimmed(profile.api_key);
  // A blank key leaves `api_key` unset, so the record says "no key" instead of carrying an empty
  // one.
  if (!key.empty()) record.api_key = std::move(key);
  return record;
}

Result<InterchangeImport> parse_brenlow_profile(std::string_view text) {
  std::string_view body = trim_unicode_whitespace(text);
  if (body.empty()) return fail(AppError::invalid_input("内容为空"));
  auto parsed = parse_strict_json(body);
  if (!parsed) return fail(json_error(parsed.error().text));
  const Json& envelope = *parsed;
  if (!envelope.is_object()) return fail(json_error("顶层必须是 JSON 对象"));

  std::string kind;
  if (const Json* member = find_json_member(envelope, "kind")) {
    auto value = read_json_string(*member);
    if (!value) return fail(json_error(value.error().text));
    kind = std::move(*value);
  }
  // A missing `v` counts as version 1, and 0 passes too.
  std::uint32_t version = 1;
  if (const Json* member = find_json_member(envelope, "v")) {
    auto value = read_json_integer<std::uint32_t>(*member);
    if (!value) return fail(json_error(value.error().text));
    version = *value;
  }
  // Comes before the kind check, so a text of a newer version is reported as such even when its
  // kind is unknown here.
  if (version >= 2) return fail(AppError::invalid_input(fmt::format("协议版本 v{} 高于当前支持的 v{}", version, 1)));
  // A missing kind is still the empty string at this point and is refused here as well.
  if (kind != "brenlow" && kind != "brenlow.bundle")
    return fail(AppError::invalid_input(fmt::format("这段内容不是 brenlow（kind = {}）", kind)));
  const Json* data = find_json_member(envelope, "data");
  if (!data || data->is_null()) return fail(missing_data());

  InterchangeImport result;
  if (kind == "brenlow") {
    QN_TRY(auto profile, read_interchange_profile(*data));
    result.records.push_back(convert_interchange_profile(profile));
    return result;
  }
  result.bundle = true;
  QN_TRY(auto profiles, bundle_profiles(*data));
  for (const Json* element : profiles) {
    // Elements that are not objects are passed over without counting as skipped; an object with a
    // malformed field fails the whole bundle.
    if (!element->is_object()) continue;
    QN_TRY(auto profile, read_interchange_profile(*element));
    // The profile is read in full before this test, so a malformed OAuth profile is an error, not
    // a skip.
    if (ascii_lower(trim_unicode_whitespace(profile.auth_type)) == "oauth") {
      ++result.skipped;
      continue;
    }
    result.records.push_back(convert_interchange_profile(profile));
  }
  // Success therefore means at least one record. A bundle holding only two OAuth profiles ends
  // here, with 2 in the message.
  if (result.records.empty())
    return fail(AppError::invalid_input(
        fmt::format("打包里没有可导入的配置（跳过 {} 条设备绑定的 OAuth 档案）", result.skipped)));
  return result;
}

std::string write_brenlow_text(std::string_view name, bool anthropic, std::string_view base_url,
                               std::string_view api_key, std::string_view model) {
  // The ordered JSON type keeps insertion order, so these assignments fix the member order of the
  // text. The texts must be valid UTF-8, because `dump` throws on anything else.
  Json data = Json::object();
  data["name"] = name;
  data["provider"] = anthropic ? "anthropic" : "openai";
  data["baseURL"] = base_url;
  data["apiKey"] = api_key;
  data["model"] = model;
  Json out = Json::object();
  out["kind"] = "brenlow";
  out["v"] = 1;
  out["data"] = std::move(data);
  return out.dump(2);
}

}  // namespace quarnelle::brenlow
