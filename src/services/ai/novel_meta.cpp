#include "services/ai/novel_meta.h"

#include <set>

#include <fmt/format.h>

#include "services/ai/yaml_tree.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

using ojson = nlohmann::ordered_json;

AppError meta_error(const YamlNode& node, std::string_view what) {
  return AppError::json(fmt::format("{}: {}", yaml_position(node), what));
}

// The known fields of a mapping as a JSON object of core-schema values; other
// keys are skipped with their values. (A key given twice never gets here: the
// YAML reader refuses it.)
ojson mapping_to_object(const YamlNode& mapping, const std::set<std::string_view>& fields) {
  ojson out = ojson::object();
  for (const auto& [key, value] : mapping.entries) {
    if (fields.contains(key.text)) out[key.text] = yaml_core_value(value);
  }
  return out;
}

template <class Seed, class Reader>
Result<std::vector<Seed>> read_seed_sequence(const YamlNode& node, std::string_view key,
                                             const std::set<std::string_view>& fields, Reader reader) {
  std::vector<Seed> seeds;
  if (node.is_empty_plain_scalar()) return seeds;
  if (node.kind != YamlNode::Kind::Sequence) {
    return fail(meta_error(node, fmt::format("`{}` must be a sequence", key)));
  }
  for (const auto& item : node.items) {
    if (item.is_empty_plain_scalar()) {
      seeds.emplace_back();
      continue;
    }
    if (item.kind != YamlNode::Kind::Mapping) {
      return fail(meta_error(item, fmt::format("an item of `{}` must be a mapping", key)));
    }
    auto seed = reader(mapping_to_object(item, fields));
    if (!seed) return fail(meta_error(item, seed.error().text));
    seeds.push_back(std::move(*seed));
  }
  return seeds;
}

Result<std::string> scalar_text(const YamlNode& node, std::string_view key) {
  if (node.kind != YamlNode::Kind::Scalar) {
    return fail(meta_error(node, fmt::format("`{}` must be a text", key)));
  }
  return node.text;
}

const std::set<std::string_view> kCharacterFields = {"name",        "role",      "one_liner", "appearance",
                                                     "personality", "relations", "traits",    "notes"};
const std::set<std::string_view> kWorldFields = {"category", "term", "description"};
const std::set<std::string_view> kTimelineFields = {"time_label", "event"};

}  // namespace

Result<NovelMeta> deserialize_novel_meta(std::string_view yaml_text) {
  QN_TRY(std::optional<YamlNode> root, load_yaml_document(yaml_text));
  NovelMeta meta;
  if (!root || root->is_empty_plain_scalar()) return meta;
  if (root->kind != YamlNode::Kind::Mapping) return fail(meta_error(*root, "the document must be a mapping"));

  for (const auto& [key, value] : root->entries) {
    const std::string& name = key.text;
    if (name == "title") {
      QN_TRY(meta.title, scalar_text(value, name));
    } else if (name == "genre") {
      QN_TRY(meta.genre, scalar_text(value, name));
    } else if (name == "summary") {
      QN_TRY(meta.summary, scalar_text(value, name));
    } else if (name == "cover") {
      QN_TRY(meta.cover, scalar_text(value, name));
    } else if (name == "characters") {
      QN_TRY(meta.characters,
             read_seed_sequence<CharacterSeed>(value, name, kCharacterFields, character_seed_from_value));
    } else if (name == "worldbuilding") {
      QN_TRY(meta.worldbuilding, read_seed_sequence<WorldSeed>(value, name, kWorldFields, world_seed_from_value));
    } else if (name == "timeline") {
      QN_TRY(meta.timeline, read_seed_sequence<TimelineSeed>(value, name, kTimelineFields, timeline_seed_from_value));
    }
  }
  return meta;
}

ojson novel_meta_to_value(const NovelMeta& meta) {
  ojson out;
  write_record_json(out, meta);
  return out;
}

}  // namespace quarnelle
