#include "shared/strict_json.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "shared/json_member_index.h"
#include "shared/unicode.h"

namespace quarnelle {

// Input quoted in an error text is cut to this many characters: enough to
// recognise the place, never the size of the input.
constexpr std::size_t kQuotedInputChars = 40;

std::string input_excerpt(std::string_view text) {
  const std::string_view head = take_scalar_values(text, kQuotedInputChars);
  std::string out = to_valid_utf8(head);
  if (head.size() < text.size()) out += "…";
  return out;
}

namespace {

using nlohmann::ordered_json;

// nlohmann's lexer does not tell a SAX handler where it stands; this iterator
// publishes how many bytes it has handed out, which is exactly how far the
// lexer has read (it buffers nothing beyond one character for numbers).
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* base, const char* at, std::size_t* consumed)
      : base_(base), at_(at), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* base_ = nullptr;
  const char* at_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

// Line and column of the character at byte `index` (0-based); the column
// counts characters of its line up to and including it.
JsonPosition position_at_index(std::string_view text, std::size_t index) {
  if (text.empty()) return {1, 0};
  if (index >= text.size()) index = text.size() - 1;
  const std::string_view before = text.substr(0, index);
  std::size_t line = 1;
  for (char c : before)
    if (c == '\n') ++line;
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  // Characters up to and including `index`: every byte that is not a UTF-8
  // continuation byte starts one.
  std::size_t column = 0;
  for (std::size_t i = line_start; i <= index; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  return {line, column};
}

// Position after `consumed` bytes have been read.
JsonPosition position_after(std::string_view text, std::size_t consumed) {
  if (consumed == 0) return {1, 0};
  return position_at_index(text, consumed - 1);
}

// Positions asked for in document order, each counted on from the one
// before, so that placing every value of a text costs one pass over it (and
// not one pass per value). A position behind the last one is counted afresh.
class PositionCounter {
 public:
  explicit PositionCounter(std::string_view text) : text_(text) {}

  JsonPosition after(std::size_t consumed) {
    if (consumed == 0 || text_.empty()) return {1, 0};
    const std::size_t index = std::min(consumed - 1, text_.size() - 1);
    if (next_ > index + 1) return position_at_index(text_, index);
    for (; next_ <= index; ++next_) {
      if (next_ > 0 && text_[next_ - 1] == '\n') {
        ++line_;
        column_ = 0;
      }
      if ((static_cast<unsigned char>(text_[next_]) & 0xC0) != 0x80) ++column_;
    }
    return {line_, column_};
  }

 private:
  std::string_view text_;
  std::size_t next_ = 0;  // the first byte not counted yet
  std::size_t line_ = 1;
  std::size_t column_ = 0;
};

std::string with_position(std::string_view message, JsonPosition position) {
  return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

// What the library names after "; expected " at the end of a syntax error.
bool is_library_token_kind(std::string_view name) {
  static constexpr std::string_view kKinds[] = {
      "<uninitialized>", "true literal", "false literal", "null literal", "string literal",
      "number literal",  "'['",          "'{'",           "']'",          "'}'",
      "':'",             "','",          "<parse error>", "end of input", "'[', '{', or a literal",
      "unknown token"};
  for (std::string_view kind : kKinds)
    if (name == kind) return true;
  return false;
}

// The library quotes the token it stopped in whole: "…; last read: '<token>'"
// (then perhaps "; expected <kind>") or "number overflow parsing '<token>'".
// A token can be as long as the input, so only its start is kept.
std::string shorten_quoted_token(std::string_view text) {
  std::size_t start = std::string_view::npos;
  for (std::string_view marker :
       {std::string_view("; last read: '"), std::string_view("number overflow parsing '")}) {
    if (const auto at = text.find(marker); at != std::string_view::npos) {
      start = at + marker.size();
      break;
    }
  }
  if (start == std::string_view::npos) return to_valid_utf8(text);
  constexpr std::string_view kExpected = "'; expected ";
  std::size_t end = text.rfind(kExpected);
  if (end == std::string_view::npos || end < start ||
      !is_library_token_kind(text.substr(end + kExpected.size()))) {
    if (!text.ends_with('\'') || text.size() - 1 < start) return to_valid_utf8(text);
    end = text.size() - 1;
  }
  return to_valid_utf8(text.substr(0, start)) + input_excerpt(text.substr(start, end - start)) +
         to_valid_utf8(text.substr(end));
}

// A text of the input in double quotes, as JSON writes it, cut to an excerpt.
std::string quote_json_text(std::string_view text) {
  return ordered_json(input_excerpt(text)).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const StrictJsonOptions& options, bool record_positions)
      : text_(text), options_(options), record_positions_(record_positions) {}

  CountingIterator begin() { return {text_.data(), text_.data(), &consumed_}; }
  CountingIterator end() { return {text_.data(), text_.data() + text_.size(), &consumed_}; }

  bool null() { return add_scalar(ordered_json(nullptr), consumed_); }
  bool boolean(bool value) { return add_scalar(ordered_json(value), consumed_); }
  bool number_integer(std::int64_t value) { return add_scalar(ordered_json(value), number_end()); }
  bool number_unsigned(std::uint64_t value) {
    return add_scalar(ordered_json(value), number_end());
  }
  bool number_float(double value, const std::string&) {
    return add_scalar(ordered_json(value), number_end());
  }
  bool string(std::string& value) { return add_scalar(ordered_json(std::move(value)), consumed_); }
  bool binary(ordered_json::binary_t&) { return fail_here("unexpected binary value"); }

  bool start_object(std::size_t) { return open(ordered_json::object()); }
  bool start_array(std::size_t) { return open(ordered_json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    Frame& frame = stack_.back();
    const auto [slot, fresh] = frame.members.member_for(frame.node->get_ref<ordered_json::object_t&>(), name);
    if (!fresh && !repeat_tolerated(name))
      return fail_here(fmt::format("duplicate key {}", quote_json_text(name)));
    pending_slot_ = slot;
    return true;
  }

  bool parse_error(std::size_t bytes_read, const std::string&,
                   const nlohmann::detail::exception& error) {
    error_ = with_position(describe_json_library_error(error), position_after(text_, bytes_read));
    return false;
  }

  const std::string& error() const { return error_; }
  ordered_json& root() { return root_; }
  std::vector<JsonPosition>& positions_in_document_order() { return positions_; }

 private:
  struct Frame {
    ordered_json* node;
    // An object's keys, which also refuses a repeated one.
    JsonMemberIndex members;
  };

  bool repeat_tolerated(std::string_view name) const {
    return !record_positions_ && options_.tolerate_repeated_key &&
           options_.tolerate_repeated_key(stack_.size(), name);
  }

  // The lexer reads one character past a number before it knows it has ended.
  std::size_t number_end() const {
    if (consumed_ > 0 && consumed_ <= text_.size()) {
      const char last = text_[consumed_ - 1];
      if (last < '0' || last > '9') return consumed_ - 1;
    }
    return consumed_;
  }

  bool fail_here(std::string message) { return fail_at(std::move(message), consumed_); }
  bool fail_at(std::string message, std::size_t end) {
    error_ = with_position(message, position_after(text_, end));
    return false;
  }

  ordered_json* place(ordered_json&& value, std::size_t end) {
    if (record_positions_) positions_.push_back(position_counter_.after(end));
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    ordered_json& parent = *stack_.back().node;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // The member that key() found or appended.
    *pending_slot_ = std::move(value);
    return pending_slot_;
  }

  // False once the text holds more values than the options allow; the
  // value that is one too many ends at `end`.
  bool count_value(std::size_t end) {
    if (++values_ <= options_.max_values) return true;
    return fail_at(fmt::format("more than {} values", options_.max_values), end);
  }

  bool add_scalar(ordered_json&& value, std::size_t end) {
    if (!count_value(end)) return false;
    place(std::move(value), end);
    return true;
  }

  bool open(ordered_json&& container) {
    if (stack_.size() >= options_.max_depth)
      return fail_here(fmt::format("nesting deeper than {} levels", options_.max_depth));
    if (!count_value(consumed_)) return false;
    ordered_json* node = place(std::move(container), consumed_);
    stack_.push_back(Frame{node, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const StrictJsonOptions& options_;
  bool record_positions_;
  std::size_t consumed_ = 0;
  ordered_json root_;
  std::vector<Frame> stack_;
  ordered_json* pending_slot_ = nullptr;
  std::size_t values_ = 0;
  std::vector<JsonPosition> positions_;
  PositionCounter position_counter_{text_};
  std::string error_;
};

Status run_parse(std::string_view text, TreeBuilder& builder) {
  // nlohmann skips a byte order mark silently; the input must not carry one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return fail(AppError::json(
        with_position("syntax error: unexpected byte order mark", JsonPosition{1, 1})));
  bool ok = false;
  try {
    ok = ordered_json::sax_parse(builder.begin(), builder.end(), &builder,
                                 nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& error) {
    return fail(AppError::json(to_valid_utf8(error.what())));
  }
  if (!ok) return fail(AppError::json(builder.error()));
  // The lexer takes a NUL byte for the end of the input, so a value followed
  // by one passed above whatever came after it; no JSON text holds a raw NUL.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return fail(AppError::json(with_position(
        "syntax error while parsing value - unexpected NUL byte; expected end of input",
        position_at_index(text, nul))));
  return {};
}

}  // namespace

// nlohmann's what(): "[json.exception.parse_error.101] parse error at line 1,
// column 2: syntax error while parsing value - ..."; keep only the description.
std::string describe_json_library_error(const nlohmann::detail::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    const auto close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  if (text.starts_with("parse error")) {
    const auto colon = text.find(": ");
    if (colon != std::string_view::npos) text.remove_prefix(colon + 2);
  }
  // "last read: '...'" may quote a broken byte sequence of the input.
  return shorten_quoted_token(text);
}

StrictJsonOptions last_repeated_key_wins() {
  return {.tolerate_repeated_key = [](std::size_t, std::string_view) { return true; }};
}

Result<ordered_json> parse_strict_json(std::string_view text, const StrictJsonOptions& options) {
  TreeBuilder builder(text, options, false);
  QN_CHECK(run_parse(text, builder));
  return std::move(builder.root());
}

Result<StrictJsonDocument> parse_strict_json_document(std::string_view text,
                                                      const StrictJsonOptions& options) {
  TreeBuilder builder(text, options, true);
  QN_CHECK(run_parse(text, builder));
  StrictJsonDocument document;
  document.value_ = std::move(builder.root());
  const auto& positions = builder.positions_in_document_order();
  // Objects keep document order, so a pre-order walk meets the values in the
  // order the reader recorded them. Children never move after the root does.
  std::vector<const ordered_json*> pending{&document.value_};
  std::size_t next = 0;
  while (!pending.empty() && next < positions.size()) {
    const ordered_json* node = pending.back();
    pending.pop_back();
    if (node == &document.value_) document.root_position_ = positions[next];
    else document.positions_.emplace(node, positions[next]);
    ++next;
    if (node->is_structured()) {
      std::vector<const ordered_json*> children;
      for (const auto& child : *node) children.push_back(&child);
      pending.insert(pending.end(), children.rbegin(), children.rend());
    }
  }
  return document;
}

std::optional<JsonPosition> StrictJsonDocument::position_of(const ordered_json& node) const {
  if (&node == &value_) return root_position_;
  const auto found = positions_.find(&node);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

std::string json_position_suffix(const StrictJsonDocument* document, const ordered_json& node) {
  if (!document) return {};
  const auto position = document->position_of(node);
  if (!position) return {};
  return fmt::format(" at line {} column {}", position->line, position->column);
}

std::string describe_json_value(const ordered_json& value) {
  using Type = ordered_json::value_t;
  const auto dumped = [&] {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  };
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return fmt::format("boolean `{}`", dumped());
    case Type::number_integer:
    case Type::number_unsigned: return fmt::format("integer `{}`", dumped());
    case Type::number_float: return fmt::format("floating point `{}`", dumped());
    case Type::string:
      return fmt::format("string {}", quote_json_text(value.get_ref<const std::string&>()));
    case Type::array: return "array";
    case Type::object: return "object";
    default: return "binary";
  }
}

namespace strict_json_detail {
AppError type_error(const ordered_json& value, std::string_view expected,
                    const StrictJsonDocument* document) {
  return AppError::json(fmt::format("invalid type: {}, expected {}{}", describe_json_value(value),
                                    expected, json_position_suffix(document, value)));
}
AppError range_error(const ordered_json& value, std::string_view expected,
                     const StrictJsonDocument* document) {
  return AppError::json(fmt::format("invalid value: {}, expected {}{}", describe_json_value(value),
                                    expected, json_position_suffix(document, value)));
}
}  // namespace strict_json_detail

Result<double> read_json_number(const ordered_json& value, const StrictJsonDocument* document) {
  if (!value.is_number()) return fail(strict_json_detail::type_error(value, "f64", document));
  return value.get<double>();
}

Result<bool> read_json_bool(const ordered_json& value, const StrictJsonDocument* document) {
  if (!value.is_boolean())
    return fail(strict_json_detail::type_error(value, "a boolean", document));
  return value.get<bool>();
}

Result<std::string> read_json_string(const ordered_json& value,
                                     const StrictJsonDocument* document) {
  if (!value.is_string()) return fail(strict_json_detail::type_error(value, "a string", document));
  return value.get<std::string>();
}

Status require_json_object(const ordered_json& value, const StrictJsonDocument* document) {
  if (!value.is_object())
    return fail(strict_json_detail::type_error(value, "an object", document));
  return {};
}

const ordered_json* find_json_member(const ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key() == key) return &*it;
  return nullptr;
}

AppError missing_json_member(const ordered_json& object, std::string_view key,
                             const StrictJsonDocument* document) {
  return AppError::json(fmt::format("missing field {}{}", quote_json_text(key),
                                    json_position_suffix(document, object)));
}

}  // namespace quarnelle
