/*
 * Cuts a TOML text into consecutive statements in one forward pass and writes keys and strings in
 * TOML syntax. The scan loop decides from a line's first non-blank character what the statement
 * is, then lets the key reader and the value skipper move one shared position over it. Each
 * statement begins where the previous one ended, so the ranges cover the text without gaps. The
 * path of the last header is carried along and put before the keys that follow it.
 */
#include "services/client_integration/toml_statements.h"

#include <fmt/format.h>

namespace quarnelle::client_integration {

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // "[a.b]\nc.d = 1\n" gives a Header with path a, b over [0, 6) and a KeyValue with path a, b, c,
  // d over [6, 14).
  std::vector<TomlStatement> scan() {
    std::vector<TomlStatement> statements;
    // Empty until the first header, so keys above it get a root path. Keys under [[x]] get x
    // without an element number, so the elements of one array share their paths.
    std::vector<std::string> table;
    while (pos_ < text_.size()) {
      TomlStatement statement;
      statement.begin = pos_;
      skip_blanks();
      char c = peek();
      if (c == '[') {
        statement.kind = TomlStatement::Kind::Header;
        ++pos_;
        if (peek() == '[') {
          statement.array_header = true;
          ++pos_;
        }
        statement.path = read_key_path();
        table = statement.path;
      } else if (c != '\0' && c != '\n' && c != '\r' && c != '#') {
        statement.kind = TomlStatement::Kind::KeyValue;
        auto key = read_key_path();
        skip_blanks();
        if (peek() == '=') ++pos_;
        skip_blanks();
        // Moves past the whole value, line breaks included. Without this, a line such as [x]
        // inside a multi-line string would be taken for a header.
        skip_value();
        statement.path = table;
        statement.path.insert(statement.path.end(), key.begin(), key.end());
      }
      // A trailing comment and a header's closing bracket go with the statement. This step also
      // moves the position forward on a blank line, so the loop ends.
      skip_to_line_end();
      statement.end = pos_;
      statements.push_back(std::move(statement));
    }
    return statements;
  }

 private:
  // NUL stands for the end of the text, which lets callers test the next character without a
  // bounds check.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  bool at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
  }
  void skip_to_line_end() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    if (pos_ < text_.size()) ++pos_;
  }
  // Blanks, line breaks and comments between the parts of an array.
  void skip_space_and_comments() {
    // Comments are passed as a whole, so a bracket or quote in "# ]" does not end the array. The
    // line break after a comment is taken by the next round.
    while (true) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  // Returns the decoded text for keys; skip_value calls it just to move past a string. A backslash
  // is consumed together with the character after it, so \" does not end the string. Escapes other
  // than the four listed stay as they are written.
  std::string read_basic_string() {
    ++pos_;  // "
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) {
        char e = text_[pos_ + 1];
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          default: out += '\\'; out += e;
        }
        pos_ += 2;
      } else {
        out += text_[pos_++];
      }
    }
    ++pos_;
    return out;
  }

  // Reads a dotted key and leaves the position at what follows it, such as ] or =. Dots inside
  // quotes do not split: a."b.c".'d' gives the three parts a, b.c and d.
  std::vector<std::string> read_key_path() {
    std::vector<std::string> path;
    while (true) {
      skip_blanks();
      char c = peek();
      if (c == '"') {
        path.push_back(read_basic_string());
      } else if (c == '\'') {
        // Literal strings have no escapes, so the next single quote closes the key.
        std::size_t close = text_.find('\'', pos_ + 1);
        if (close == std::string_view::npos) close = text_.size();
        path.emplace_back(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
      } else {
        std::size_t start = pos_;
        while (pos_ < text_.size()) {
          char k = text_[pos_];
          if ((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || (k >= '0' && k <= '9') || k == '_' || k == '-')
            ++pos_;
          else
            break;
        }
        path.emplace_back(text_.substr(start, pos_ - start));
      }
      skip_blanks();
      if (peek() == '.') {
        ++pos_;
        continue;
      }
      return path;
    }
  }

  // Moves past one value, calling itself for array items and inline table values. The triple
  // quotes are tested first, because """ would otherwise read as an empty string followed by a
  // stray quote.
  void skip_value() {
    if (at("\"\"\"")) {
      pos_ += 3;
      while (pos_ < text_.size()) {
        if (text_[pos_] == '\\') {
          pos_ += 2;
        } else if (at("\"\"\"")) {
          // TOML allows up to two quotes right before the closing three. In """a"""" the first
          // three after a match here, and the loop below takes the fourth.
          pos_ += 3;
          while (peek() == '"') ++pos_;
          return;
        } else {
          ++pos_;
        }
      }
      return;
    }
    if (at("'''")) {
      std::size_t close = text_.find("'''", pos_ + 3);
      pos_ = close == std::string_view::npos ? text_.size() : close + 3;
      while (peek() == '\'') ++pos_;
      return;
    }
    char c = peek();
    if (c == '"') {
      read_basic_string();
    } else if (c == '\'') {
      std::size_t close = text_.find('\'', pos_ + 1);
      pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    } else if (c == '[') {
      ++pos_;
      while (pos_ < text_.size()) {
        // Items may stand on separate lines with comments between them, unlike the parts of an
        // inline table below.
        skip_space_and_comments();
        if (peek() == ']') {
          ++pos_;
          return;
        }
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        skip_value();
      }
    } else if (c == '{') {
      ++pos_;
      while (pos_ < text_.size()) {
        skip_blanks();
        if (peek() == '}') {
          ++pos_;
          return;
        }
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        // Keys inside an inline table are dropped, so env = { A = "x" } is one statement whose
        // path ends in env.
        read_key_path();
        skip_blanks();
        if (peek() == '=') ++pos_;
        skip_blanks();
        skip_value();
      }
    } else {
      // Numbers, booleans and dates. A date with a space before its time stops at the space; the
      // rest is passed by skip_to_line_end, or as a further item in an array.
      while (pos_ < text_.size()) {
        char k = text_[pos_];
        if (k == ' ' || k == '\t' || k == ',' || k == ']' || k == '}' || k == '#' || k == '\n' || k == '\r') break;
        ++pos_;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<TomlStatement> scan_toml_statements(std::string_view text) { return Scanner(text).scan(); }

// Equal paths match, and an empty prefix matches any path.
bool toml_path_starts_with(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (path[i] != prefix[i]) return false;
  return true;
}

std::string toml_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04X}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// a-b stays bare, while a.b is quoted because its dot would split the key. An empty key becomes
// "".
std::string toml_key(std::string_view key) {
  bool bare = !key.empty();
  for (char k : key)
    if (!((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || (k >= '0' && k <= '9') || k == '_' || k == '-'))
      bare = false;
  return bare ? std::string(key) : toml_quoted(key);
}

}  // namespace quarnelle::client_integration
