#pragma once
// A small YAML reader on libyaml: one document into a tree of scalars,
// sequences and mappings (aliases followed), and the YAML 1.2 core-schema
// resolution of that tree into JSON values.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"

namespace quarnelle {

struct YamlNode {
  enum class Kind { Scalar, Sequence, Mapping };
  Kind kind = Kind::Scalar;
  std::string text;   // scalar value as written (escapes resolved)
  bool plain = true;  // scalar written without quotes or block style
  std::string tag;    // explicit tag, empty when none
  std::vector<YamlNode> items;
  std::vector<std::pair<YamlNode, YamlNode>> entries;
  std::size_t line = 0;  // 1-based position of the node's start
  std::size_t column = 0;

  bool is_empty_plain_scalar() const { return kind == Kind::Scalar && plain && tag.empty() && text.empty(); }
};

// Reads the single document of `text`. An empty stream gives none. More than
// one document, malformed YAML, a mapping with a (scalar) key given twice, an
// unknown alias, nesting deeper than 256 levels (aliases included) or an alias
// expansion beyond a sane size fail with a Json error naming the position.
Result<std::optional<YamlNode>> load_yaml_document(std::string_view text);

// Core-schema value of a node: plain scalars resolve to null, booleans,
// integers and floats by the core schema's patterns, everything else (quoted or
// block scalars, `!!str`) to strings; sequences to arrays, mappings to objects
// keyed by the key's scalar text (document order kept).
nlohmann::ordered_json yaml_core_value(const YamlNode& node);

// "line L column C" of a node, for messages.
std::string yaml_position(const YamlNode& node);

}  // namespace quarnelle
