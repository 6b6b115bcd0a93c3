#pragma once
// Line reading shared by the novel splitter, the front-matter reader and the
// export cleaning: a line ends at "\n", and a "\r" just before it belongs to
// the line end. A final line end does not start another (empty) line, so ""
// has no lines and "a\n" has one.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace quarnelle {

class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    iterator(std::string_view text, std::size_t at) : text_(text), at_(at) { load(); }
    std::string_view operator*() const { return line_; }
    iterator& operator++() {
      at_ = next_;
      load();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    void load() {
      if (at_ >= text_.size()) {
        at_ = text_.size();
        return;
      }
      const std::size_t end = text_.find('\n', at_);
      if (end == std::string_view::npos) {
        line_ = text_.substr(at_);
        next_ = text_.size();
        return;
      }
      line_ = text_.substr(at_, end - at_);
      if (line_.ends_with('\r')) line_.remove_suffix(1);
      next_ = end + 1;
    }
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t next_ = 0;
    std::string_view line_;
  };

  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

// `text` with every "\r\n" replaced by "\n".
inline std::string replace_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t cr = text.find("\r\n", at);
    if (cr == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, cr - at));
    out.push_back('\n');
    at = cr + 2;
  }
  return out;
}

}  // namespace quarnelle
