#pragma once
// A pull reader over one JSON text with the plain reader's rules (see
// shared/plain_json.h, which builds its trees with it). The caller walks the
// document, reads the members it wants and skips the rest; only `read_tree`
// builds a tree, of the one value at the cursor.
// Skipped values are checked all the same, so a walk fails exactly on the
// texts that parse_plain_json refuses (syntax, UTF-8, numbers that overflow,
// nesting deeper than the cap).
//
//   PlainJsonCursor json(text);
//   std::string model;
//   bool ok = json.read_document([&] {
//     return json.read_object([&](std::string_view key) {
//       return key == "model" && json.peek() == JsonKind::String ? json.read_string(model) : json.skip();
//     });
//   });
//
// Every read consumes exactly one value. A member given twice is met twice, in
// document order; a reader that keeps the last one (as parse_plain_json does)
// must reset what it took from the earlier one.
//
// Thread-safety: a cursor belongs to one thread; the text must outlive it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarnelle {

inline constexpr std::size_t kPlainJsonMaxDepth = 256;

enum class JsonKind { Null, Boolean, Number, String, Array, Object };

// A value passed over by `PlainJsonCursor::capture`, kept as its bytes.
struct JsonSpan {
  JsonKind kind = JsonKind::Null;
  std::string_view bytes;  // the value as written: "\"a\\n\"", "12", "{...}"
  bool escaped = false;    // a string holding a backslash escape

  // The decoded text of a string span.
  std::string text() const;
  // The number as nlohmann reads it when that is an integer of at least 0 (an
  // unsigned integer, or a signed one such as -0); none for anything else.
  std::optional<std::uint64_t> non_negative_integer() const;
  // The value as a tree (what parse_plain_json gives for these bytes).
  nlohmann::ordered_json tree() const;
};

class PlainJsonCursor {
 public:
  // `AlreadyValid` is for text whose UTF-8 the caller has checked already (a
  // stream line): strings then skip the per-character check.
  enum class Utf8 { Check, AlreadyValid };

  explicit PlainJsonCursor(std::string_view text, Utf8 utf8 = Utf8::Check, std::size_t max_depth = kPlainJsonMaxDepth);

  // Reads the whole text: an optional byte order mark, the one value that
  // `read_value()` consumes through this cursor, then only white space (a NUL
  // byte ends the input). False when any part fails.
  template <class ReadValue>
  bool read_document(ReadValue&& read_value) {
    return open_document() && read_value() && close_document();
  }

  // The kind of the next value (white space is passed over); none at the end
  // of the text or at a byte that opens no value.
  std::optional<JsonKind> peek() {
    skip_whitespace();
    if (at_ == end_) return std::nullopt;
    switch (*at_) {
      case '{': return JsonKind::Object;
      case '[': return JsonKind::Array;
      case '"': return JsonKind::String;
      case 't':
      case 'f': return JsonKind::Boolean;
      case 'n': return JsonKind::Null;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': return JsonKind::Number;
      default: return std::nullopt;
    }
  }

  // Passes over one value of any kind, checking it.
  bool skip();
  // Passes over one value of any kind and keeps its bytes in `out`.
  bool capture(JsonSpan& out);
  // A string value, decoded and appended to `out`; false for any other kind.
  bool read_string(std::string& out);
  // `out` takes the decoded text when the next value is a string; any other
  // kind is passed over and leaves `out` empty.
  bool read_string_or_none(std::optional<std::string>& out);
  // A number value as nlohmann holds it; false for any other kind.
  bool read_number(nlohmann::ordered_json& out);
  // `true`, `false` or `null`; false for any other kind.
  bool read_literal(nlohmann::ordered_json& out);
  // A value of any kind as a tree, as parse_plain_json builds it: members in
  // document order, a repeated key in its first place with its last value.
  bool read_tree(nlohmann::ordered_json& out);

  // An object: `on_member(key)` is called for each member in document order
  // and must consume the member's value through this cursor; `key` is decoded
  // and valid until then. False for any other kind, or when a call fails.
  template <class OnMember>
  bool read_object(OnMember&& on_member);
  // An array: `on_item(position)` (0, 1, ...) must consume each item.
  template <class OnItem>
  bool read_array(OnItem&& on_item);

 private:
  enum class Next { More, Closed, Failed };

  bool open_document();
  bool close_document();
  void skip_whitespace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  // Passes over the string bytes that need no look (plain text without
  // quotes, backslashes or control characters).
  void skip_plain_string_bytes();
  bool enter(char open);
  bool leave_if_empty(char close);
  Next after_element(char close);
  bool read_key(std::string_view& key, std::string& escaped_key);
  // At the opening quote: passes over the string; `escaped` tells whether it
  // held a backslash. The raw content is [content_begin, at_ - 1).
  bool pass_string(const char*& content_begin, bool& escaped);
  bool pass_number(std::string_view& token, bool& integral);
  bool pass_word(std::string_view word);

  const char* at_;
  const char* end_;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  bool check_utf8_;
};

template <class OnMember>
bool PlainJsonCursor::read_object(OnMember&& on_member) {
  if (!enter('{')) return false;
  if (leave_if_empty('}')) return true;
  std::string escaped_key;  // holds a key only when it had to be unescaped
  while (true) {
    std::string_view key;
    if (!read_key(key, escaped_key) || !on_member(key)) return false;
    switch (after_element('}')) {
      case Next::More: continue;
      case Next::Closed: return true;
      case Next::Failed: return false;
    }
  }
}

template <class OnItem>
bool PlainJsonCursor::read_array(OnItem&& on_item) {
  if (!enter('[')) return false;
  if (leave_if_empty(']')) return true;
  for (std::size_t position = 0;; ++position) {
    if (!on_item(position)) return false;
    switch (after_element(']')) {
      case Next::More: continue;
      case Next::Closed: return true;
      case Next::Failed: return false;
    }
  }
}

}  // namespace quarnelle
