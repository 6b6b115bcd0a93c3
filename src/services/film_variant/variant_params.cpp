#include "services/film_variant/variant_params.h"

#include <fmt/format.h>

#include <cmath>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "shared/ascii.h"
#include "shared/media_path.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

AppError refused(std::string text) { return AppError::invalid_input(std::move(text)); }

// The JSON reader's own wording for a value of the wrong type.
std::string type_text(const ojson& value) {
  if (value.is_string()) return fmt::format("string {}", value.dump());
  if (value.is_boolean()) return fmt::format("boolean `{}`", value.dump());
  if (value.is_number_float()) return fmt::format("floating point `{}`", value.dump());
  if (value.is_number_integer() && !value.is_number_unsigned()) return fmt::format("integer `{}`", value.dump());
  if (value.is_number_unsigned()) return fmt::format("integer `{}`", value.dump());
  if (value.is_array()) return "sequence";
  if (value.is_object()) return "map";
  return "null";
}

struct FormatError {
  std::string text;
};

AppError format_error(const std::string& field, const ojson& value, std::string_view expected) {
  return refused(fmt::format("变体参数格式不对：{}: invalid type: {}, expected {}", field, type_text(value), expected));
}

// The member, or null when absent.
const ojson* member(const ojson& object, std::string_view key) {
  auto found = object.find(std::string(key));
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

Result<std::optional<std::int64_t>> read_integer(const ojson& object, std::string_view key, std::string_view path) {
  const ojson* value = member(object, key);
  if (!value) return std::optional<std::int64_t>{};
  if (!value->is_number_integer()) return fail(format_error(std::string(path), *value, "i64"));
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return fail(format_error(std::string(path), *value, "i64"));
  }
  return std::optional<std::int64_t>{value->get<std::int64_t>()};
}

Result<std::optional<double>> read_number(const ojson& object, std::string_view key, std::string_view path) {
  const ojson* value = member(object, key);
  if (!value) return std::optional<double>{};
  if (!value->is_number()) return fail(format_error(std::string(path), *value, "f64"));
  return std::optional<double>{value->get<double>()};
}

Result<std::optional<std::string>> read_text(const ojson& object, std::string_view key, std::string_view path) {
  const ojson* value = member(object, key);
  if (!value) return std::optional<std::string>{};
  if (!value->is_string()) return fail(format_error(std::string(path), *value, "a string"));
  return std::optional<std::string>{value->get<std::string>()};
}

Result<const ojson*> read_object(const ojson& object, std::string_view key) {
  const ojson* value = member(object, key);
  if (!value) return nullptr;
  if (!value->is_object()) return fail(format_error(std::string(key), *value, fmt::format("struct {}", key)));
  return value;
}

// True when arrays and objects nest deeper than `max_depth` levels (the value
// itself is level 1). Walked without recursion, since the value may be deeper
// than any stack.
bool nests_deeper_than(const ojson& value, std::size_t max_depth) {
  std::vector<std::pair<const ojson*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth > max_depth) return true;
    for (const ojson& child : *node) {
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

std::string shortest(double value) { return fmt::format("{}", value); }

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

}  // namespace

Result<VariantSettings> parse_variant_params(const ojson& params) {
  if (!params.is_object()) return fail(refused("变体参数必须是 JSON 对象"));
  // Stored params are read back by the strict reader; a value it would refuse
  // would come back as a string and be saved as one from then on.
  const std::size_t max_depth = StrictJsonOptions{}.max_depth;
  if (nests_deeper_than(params, max_depth))
    return fail(refused(fmt::format("变体参数格式不对：nesting deeper than {} levels", max_depth)));
  VariantSettings settings;

  // Shapes first: every present value must have its type.
  std::optional<std::uint64_t> version;
  if (const ojson* value = member(params, "version")) {
    // A non-negative integer (parsed text gives an unsigned number, a value
    // built in code a signed one).
    const bool whole = value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0);
    if (!whole) return fail(format_error("version", *value, "u64"));
    version = value->get<std::uint64_t>();
  }
  QN_TRY(settings.opening_shot_id, read_integer(params, "opening_shot_id", "opening_shot_id"));
  std::vector<std::int64_t> shuffle;
  if (const ojson* value = member(params, "shuffle_shot_ids")) {
    if (!value->is_array()) return fail(format_error("shuffle_shot_ids", *value, "a sequence"));
    for (const auto& id : *value) {
      if (!id.is_number_integer()) return fail(format_error("shuffle_shot_ids", id, "i64"));
      shuffle.push_back(id.get<std::int64_t>());
    }
  }
  QN_TRY(const ojson* transition, read_object(params, "transition"));
  std::optional<std::string> transition_name;
  std::optional<double> transition_secs;
  if (transition) {
    QN_TRY(transition_name, read_text(*transition, "name", "transition.name"));
    QN_TRY(transition_secs, read_number(*transition, "secs", "transition.secs"));
  }
  QN_TRY(const ojson* subtitle, read_object(params, "subtitle"));
  std::optional<std::string> style;
  if (subtitle) {
    if (const ojson* burn = member(*subtitle, "burn")) {
      if (!burn->is_boolean()) return fail(format_error("subtitle.burn", *burn, "a boolean"));
      settings.subtitle_burn = burn->get<bool>();
    }
    QN_TRY(style, read_text(*subtitle, "style", "subtitle.style"));
  }
  QN_TRY(const ojson* bgm, read_object(params, "bgm"));
  std::optional<std::string> mode, path;
  std::optional<double> volume;
  if (bgm) {
    QN_TRY(mode, read_text(*bgm, "mode", "bgm.mode"));
    QN_TRY(volume, read_number(*bgm, "volume", "bgm.volume"));
    QN_TRY(path, read_text(*bgm, "path", "bgm.path"));
  }

  if (version && *version == 0) return fail(refused(fmt::format("变体参数版本 {} 不存在（当前为 {}）", 0, 1)));
  if (version && *version > 1) {
    return fail(refused(fmt::format("变体参数版本 {} 高于本应用支持的 {}，请升级应用后再用", *version, 1)));
  }

  if (bgm) {
    const std::string chosen = trimmed(mode.value_or(""));
    if (chosen.empty() || chosen == "inherit") {
      settings.bgm = {BgmChoice::Mode::Inherit, ""};
    } else if (chosen == "none") {
      settings.bgm = {BgmChoice::Mode::None, ""};
    } else if (chosen == "file") {
      const std::string file = trimmed(path.value_or(""));
      if (file.empty()) return fail(refused("背景音乐选了「指定文件」却没有给文件路径"));
      settings.bgm = {BgmChoice::Mode::File, file};
    } else {
      return fail(refused(fmt::format("背景音乐模式「{}」不存在，可选：inherit / none / file", chosen)));
    }
    if (volume) {
      if (!std::isfinite(*volume) || *volume < 0 || *volume > 1) {
        return fail(refused(fmt::format("背景音乐音量 {} 超出范围（0–1）", shortest(*volume))));
      }
      settings.bgm_volume = volume;
    }
  }

  if (style) {
    settings.subtitle_style = find_subtitle_style(*style);
    if (!settings.subtitle_style) {
      return fail(refused(fmt::format("字幕样式「{}」不存在，可选：{}", *style, "classic / yellow / box / emphasis")));
    }
  }

  if (transition_name) {
    const std::string name = trimmed(*transition_name);
    if (name.empty() || name == "none") {
      settings.transition_name = "none";
    } else if (auto canonical = canonical_transition_name(name)) {
      settings.transition_name = *canonical;
    } else {
      return fail(refused(fmt::format(
          "转场「{}」不存在，可选：none / fade / fadeblack / fadewhite / slideleft / slideright / wipeleft / "
          "circleopen / smoothleft",
          name)));
    }
  }
  settings.transition_secs = transition_secs.value_or(0.3);
  if (!std::isfinite(settings.transition_secs) || settings.transition_secs < 0.1 || settings.transition_secs > 2.0) {
    return fail(refused(fmt::format("转场时长 {} 秒超出范围（{}–{} 秒）", shortest(settings.transition_secs),
                                    shortest(0.1), shortest(2.0))));
  }

  std::set<std::int64_t> seen;
  for (std::int64_t id : shuffle) {
    if (seen.insert(id).second) settings.shuffle_shot_ids.push_back(id);
  }
  return settings;
}

Result<std::string> check_variant_name(std::string_view name) {
  std::string kept = trimmed(name);
  if (kept.empty()) return fail(refused("变体名称不能为空"));
  if (count_scalar_values(kept) > 40) return fail(refused(fmt::format("变体名称不能超过 {} 个字", 40)));
  return kept;
}

Result<std::int64_t> check_variant_seed(std::int64_t seed) {
  if (seed < 0 || seed > kMaxVariantSeed) {
    return fail(refused(fmt::format("种子必须是 0 到 {} 之间的整数", kMaxVariantSeed)));
  }
  return seed;
}

Result<fs::path> check_bgm_file(const fs::path& data_dir, std::string_view path) {
  const std::string kept = trimmed(path);
  const std::string folder = media_path_first_component(kept);
  if (folder != "project_bgm" && folder != "imported_media") {
    return fail(refused(fmt::format("背景音乐「{}」不在作品背景音乐目录里，请重新选择", path)));
  }
  const std::string name =
      kept.substr(kept.find_last_of("/\\") == std::string::npos ? 0 : kept.find_last_of("/\\") + 1);
  const auto dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : ascii_lower(name.substr(dot + 1));
  static const std::set<std::string> accepted = {"mp3", "wav", "m4a", "aac", "flac", "ogg"};
  if (!accepted.contains(extension)) {
    return fail(refused(fmt::format("背景音乐「{}」不是支持的音频格式（mp3/wav/m4a/aac/flac/ogg）", path)));
  }
  auto resolved = resolve_media_path(data_dir, path);
  if (!resolved) return fail(refused(fmt::format("背景音乐「{}」不在媒体目录内，请重新选择", path)));
  std::error_code error;
  if (!fs::is_regular_file(*resolved, error)) {
    return fail(AppError::not_found(fmt::format("背景音乐文件「{}」不存在（可能已被删除），请重新选择", path)));
  }
  return *resolved;
}

}  // namespace quarnelle
