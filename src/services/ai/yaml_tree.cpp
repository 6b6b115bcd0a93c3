#include "services/ai/yaml_tree.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include <yaml.h>

#include <fmt/format.h>

namespace quarnelle {
namespace {

using ojson = nlohmann::ordered_json;

// Alias expansion copies the anchored subtree; a document that expands beyond
// this many nodes (the "billion laughs" shape) is refused instead of eating
// memory.
constexpr std::size_t kMaxExpandedNodes = 100'000;
// The tree is built and read recursively; a document nested deeper than this
// (a few hundred bytes of brackets are enough to exhaust the stack) is refused.
constexpr std::size_t kMaxNestingDepth = 256;

struct ParserHandle {
  yaml_parser_t parser{};
  ParserHandle() { yaml_parser_initialize(&parser); }
  ~ParserHandle() { yaml_parser_delete(&parser); }
  ParserHandle(const ParserHandle&) = delete;
  ParserHandle& operator=(const ParserHandle&) = delete;
};

struct EventHandle {
  yaml_event_t event{};
  bool filled = false;
  ~EventHandle() {
    if (filled) yaml_event_delete(&event);
  }
};

struct TreeSize {
  std::size_t nodes = 0;
  std::size_t height = 0;  // collections on the longest path down; 0 for a scalar
};

TreeSize measure(const YamlNode& node) {
  TreeSize size{1, 0};
  auto add = [&size](const YamlNode& child) {
    TreeSize c = measure(child);
    size.nodes += c.nodes;
    size.height = std::max(size.height, c.height + 1);
  };
  for (const auto& item : node.items) add(item);
  for (const auto& [k, v] : node.entries) {
    add(k);
    add(v);
  }
  if (node.kind != YamlNode::Kind::Scalar) size.height = std::max<std::size_t>(size.height, 1);
  return size;
}

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) {
    yaml_parser_set_input_string(&handle_.parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }

  Result<std::optional<YamlNode>> run() {
    std::optional<YamlNode> document;
    int documents = 0;
    for (;;) {
      EventHandle ev;
      QN_CHECK(next(ev));
      switch (ev.event.type) {
        case YAML_STREAM_END_EVENT:
          return document;
        case YAML_DOCUMENT_START_EVENT: {
          if (++documents > 1) {
            return fail(AppError::json(fmt::format("line {} column {}: more than one YAML document",
                                                   ev.event.start_mark.line + 1, ev.event.start_mark.column + 1)));
          }
          QN_TRY(YamlNode root, read_node());
          document = std::move(root);
          EventHandle end;
          QN_CHECK(next(end));  // DOCUMENT_END
          break;
        }
        default:
          break;  // STREAM_START
      }
    }
  }

 private:
  Status next(EventHandle& ev) {
    if (!yaml_parser_parse(&handle_.parser, &ev.event)) {
      const auto& p = handle_.parser;
      return fail(AppError::json(fmt::format("line {} column {}: {}", p.problem_mark.line + 1,
                                             p.problem_mark.column + 1, p.problem ? p.problem : "invalid YAML")));
    }
    ev.filled = true;
    return {};
  }

  Status remember(const yaml_char_t* anchor, const YamlNode& node) {
    if (anchor == nullptr) return {};
    anchors_[reinterpret_cast<const char*>(anchor)] = node;
    return {};
  }

  Result<YamlNode> read_node() {
    EventHandle ev;
    QN_CHECK(next(ev));
    return build(ev);
  }

  Result<YamlNode> build(EventHandle& ev) {
    const yaml_event_t& e = ev.event;
    YamlNode node;
    node.line = e.start_mark.line + 1;
    node.column = e.start_mark.column + 1;
    switch (e.type) {
      case YAML_ALIAS_EVENT: {
        auto it = anchors_.find(reinterpret_cast<const char*>(e.data.alias.anchor));
        if (it == anchors_.end()) {
          return fail(AppError::json(fmt::format("line {} column {}: unknown alias", node.line, node.column)));
        }
        const TreeSize size = measure(it->second);
        expanded_ += size.nodes;
        if (expanded_ > kMaxExpandedNodes) {
          return fail(
              AppError::json(fmt::format("line {} column {}: alias expansion too large", node.line, node.column)));
        }
        if (depth_ + size.height > kMaxNestingDepth) return fail(too_deep(node));
        return it->second;
      }
      case YAML_SCALAR_EVENT: {
        node.kind = YamlNode::Kind::Scalar;
        node.text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        node.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        if (e.data.scalar.tag) node.tag = reinterpret_cast<const char*>(e.data.scalar.tag);
        QN_CHECK(remember(e.data.scalar.anchor, node));
        return node;
      }
      case YAML_SEQUENCE_START_EVENT: {
        if (depth_ >= kMaxNestingDepth) return fail(too_deep(node));
        DepthGuard nested(depth_);
        node.kind = YamlNode::Kind::Sequence;
        if (e.data.sequence_start.tag) node.tag = reinterpret_cast<const char*>(e.data.sequence_start.tag);
        std::string anchor =
            e.data.sequence_start.anchor ? reinterpret_cast<const char*>(e.data.sequence_start.anchor) : "";
        for (;;) {
          EventHandle child;
          QN_CHECK(next(child));
          if (child.event.type == YAML_SEQUENCE_END_EVENT) break;
          QN_TRY(YamlNode item, build(child));
          node.items.push_back(std::move(item));
        }
        if (!anchor.empty()) anchors_[anchor] = node;
        return node;
      }
      case YAML_MAPPING_START_EVENT: {
        if (depth_ >= kMaxNestingDepth) return fail(too_deep(node));
        DepthGuard nested(depth_);
        node.kind = YamlNode::Kind::Mapping;
        if (e.data.mapping_start.tag) node.tag = reinterpret_cast<const char*>(e.data.mapping_start.tag);
        std::string anchor =
            e.data.mapping_start.anchor ? reinterpret_cast<const char*>(e.data.mapping_start.anchor) : "";
        // YAML keeps the keys of a mapping unique; a key given twice would
        // otherwise lose one of its values without a word.
        std::set<std::string> keys;
        for (;;) {
          EventHandle key_event;
          QN_CHECK(next(key_event));
          if (key_event.event.type == YAML_MAPPING_END_EVENT) break;
          QN_TRY(YamlNode key, build(key_event));
          if (key.kind == YamlNode::Kind::Scalar && !keys.insert(key.text).second) {
            return fail(AppError::json(
                fmt::format("line {} column {}: duplicate key `{}`", key.line, key.column, key.text)));
          }
          QN_TRY(YamlNode value, read_node());
          node.entries.emplace_back(std::move(key), std::move(value));
        }
        if (!anchor.empty()) anchors_[anchor] = node;
        return node;
      }
      default:
        return fail(AppError::json(fmt::format("line {} column {}: unexpected YAML event", node.line, node.column)));
    }
  }

  // Counts one more open collection for its lifetime.
  struct DepthGuard {
    explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    std::size_t& depth_;
  };

  static AppError too_deep(const YamlNode& node) {
    return AppError::json(
        fmt::format("line {} column {}: nesting deeper than {} levels", node.line, node.column, kMaxNestingDepth));
  }

  ParserHandle handle_;
  std::map<std::string, YamlNode> anchors_;
  std::size_t expanded_ = 0;
  std::size_t depth_ = 0;  // collections open around the current event
};

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// A JSON value holds no infinity or NaN: such a float is null, as in any JSON
// form of the document.
ojson json_number(double d) { return std::isfinite(d) ? ojson(d) : ojson(nullptr); }

bool is_digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = base == 8    ? (c >= '0' && c <= '7')
              : base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                           : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

std::optional<ojson> core_integer(std::string_view s) {
  int base = 10;
  std::string_view digits = s;
  bool negative = false;
  if (s.starts_with("0o")) {
    base = 8;
    digits = s.substr(2);
  } else if (s.starts_with("0x")) {
    base = 16;
    digits = s.substr(2);
  } else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    digits = s.substr(1);
  }
  if (!is_digits(digits, base)) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec == std::errc::result_out_of_range) {
    // Beyond 64 bits: the value as a float, as a core-schema reader would.
    double d = 0;
    for (const char c : digits) d = d * base + digit_value(c);
    return json_number(negative ? -d : d);
  }
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      return ojson(-static_cast<double>(magnitude));
    }
    return ojson(static_cast<std::int64_t>(0 - magnitude));
  }
  if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return ojson(static_cast<std::int64_t>(magnitude));
  }
  return ojson(magnitude);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool matches_core_float(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

std::optional<ojson> core_float(std::string_view s) {
  static const std::set<std::string_view> kSpecial = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF", "-.inf",
                                                      "-.Inf", "-.INF", ".nan", ".NaN", ".NAN"};
  if (kSpecial.contains(s)) return json_number(NAN);
  if (!matches_core_float(s)) return std::nullopt;
  // strtod in the "C" locale (the desktop sets the user's locale, whose
  // decimal point may be a comma); it also saturates values out of range.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string text(s);
  return json_number(strtod_l(text.c_str(), nullptr, c_locale));
}

ojson core_scalar(const YamlNode& node) {
  const std::string& s = node.text;
  if (node.tag == "tag:yaml.org,2002:str" || !node.plain) return ojson(s);
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return ojson(nullptr);
  if (s == "true" || s == "True" || s == "TRUE") return ojson(true);
  if (s == "false" || s == "False" || s == "FALSE") return ojson(false);
  if (auto i = core_integer(s)) return *i;
  if (auto f = core_float(s)) return *f;
  return ojson(s);
}

}  // namespace

Result<std::optional<YamlNode>> load_yaml_document(std::string_view text) {
  TreeBuilder builder(text);
  return builder.run();
}

ojson yaml_core_value(const YamlNode& node) {
  switch (node.kind) {
    case YamlNode::Kind::Scalar:
      return core_scalar(node);
    case YamlNode::Kind::Sequence: {
      ojson out = ojson::array();
      for (const auto& item : node.items) out.push_back(yaml_core_value(item));
      return out;
    }
    case YamlNode::Kind::Mapping: {
      ojson out = ojson::object();
      for (const auto& [key, value] : node.entries) out[key.text] = yaml_core_value(value);
      return out;
    }
  }
  return nullptr;
}

std::string yaml_position(const YamlNode& node) { return fmt::format("line {} column {}", node.line, node.column); }

}  // namespace quarnelle
