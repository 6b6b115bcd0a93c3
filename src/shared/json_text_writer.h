#pragma once
// Writes JSON text directly, for long answers that would otherwise be built as
// a tree only to be written out. The text is exactly what nlohmann's compact
// `dump()` writes for the same value: members in the order written, no white
// space, text kept as UTF-8 with only '"', '\\' and control characters
// escaped (\b \t \n \f \r, else \u00xx), numbers as the library writes them.
// Text that is not valid UTF-8 cannot be written (dump() would throw): the
// writer then reports `failed()` and its text is not to be used.
//
//   JsonTextWriter out;
//   {
//     auto work = out.object();
//     work.add("id", 7).add("title", title).add("cover_path", cover);  // optional: null when absent
//     work.add("tags", tags);  // a vector: an array of its values, or of records with a write_json
//   }
//
// Thread-safety: one writer per thread.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnelle {

class JsonTextWriter {
 public:
  // The members of one object; '}' is written when it goes out of scope.
  class Object {
   public:
    explicit Object(JsonTextWriter& out) : out_(out) { out_.put('{'); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() { out_.put('}'); }

    // `name` is one of the program's own member names: plain ASCII, written
    // as it stands.
    template <class T>
    Object& add(std::string_view name, const T& value) {
      key(name);
      out_.value(value);
      return *this;
    }
    // A member left out when its value is absent.
    template <class T>
    Object& add_if_present(std::string_view name, const std::optional<T>& value) {
      return value ? add(name, *value) : *this;
    }

   private:
    // Member names are the program's own ASCII names: nothing to check or
    // escape; the separator, quotes and colon go in with the name. Written
    // here, inline, so that a name from the code is copied at the length the
    // compiler knows: a long list writes thousands of names.
    void key(std::string_view name) {
      const bool first = std::exchange(first_, false);
      out_.write_at_end(name.size() + 4, [&](char* at) {
        *at = ',';
        at += first ? 0 : 1;
        *at++ = '"';
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        *at++ = '"';
        *at++ = ':';
        return at;
      });
    }
    JsonTextWriter& out_;
    bool first_ = true;
  };

  // Opens an object at the current place.
  Object object() { return Object(*this); }
  // Writes `[`, one item per element through write_item(writer, element), `]`.
  template <class Range, class WriteItem>
  void array(const Range& items, WriteItem&& write_item) {
    const std::size_t count = std::size(items);
    const std::size_t start = used_;
    put('[');
    std::size_t written = 0;
    for (const auto& item : items) {
      if (written > 0) put(',');
      write_item(*this, item);
      // Room for the rest, judged by the first item, so a long list is not
      // copied over and over as it grows.
      if (++written == 1) reserve_end((used_ - start + 1) * (count - 1) * 5 / 4 + 1);
    }
    put(']');
  }

  void value(std::nullptr_t) { append("null"); }
  void value(bool flag) { append(flag ? std::string_view("true") : std::string_view("false")); }
  void value(std::int64_t number);
  void value(std::uint64_t number);
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  void value(double number);
  void value(std::string_view text);
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(const char* text) { value(std::string_view(text)); }
  template <class T>
  void value(const std::optional<T>& maybe) {
    if (maybe)
      value(*maybe);
    else
      value(nullptr);
  }
  // A record written by its own write_json(JsonTextWriter&, const T&).
  template <class T>
    requires requires(JsonTextWriter& out, const T& record) { write_json(out, record); }
  void value(const T& record) {
    write_json(*this, record);
  }
  // A list of values or records, as an array.
  template <class T>
  void value(const std::vector<T>& items) {
    array(items, [](JsonTextWriter& out, const T& item) { out.value(item); });
  }

  bool failed() const { return failed_; }
  const std::string& text() & {
    text_.resize(used_);
    return text_;
  }
  std::string text() && {
    text_.resize(used_);
    return std::move(text_);
  }

 private:
  // The text is written into `text_` as a buffer: its first `used_` bytes
  // are the text, the rest is room. Each write checks the room once and then
  // stores bytes directly; the buffer doubles, so a long answer is copied a
  // few times, not once per member.
  char* reserve_end(std::size_t most) {
    if (text_.size() - used_ < most) grow(most);
    return text_.data() + used_;
  }
  void grow(std::size_t most);
  // Writes at most `most` bytes at the end through write(first free byte),
  // which answers one past the last byte it wrote.
  template <class Write>
  void write_at_end(std::size_t most, Write&& write) {
    used_ = static_cast<std::size_t>(write(reserve_end(most)) - text_.data());
  }
  void put(char byte) { *reserve_end(1) = byte, ++used_; }
  void append(std::string_view bytes) {
    write_at_end(bytes.size(), [&](char* at) { return std::copy(bytes.begin(), bytes.end(), at); });
  }
  void append_escape(unsigned char byte);
  void quoted(std::string_view text);

  std::string text_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace quarnelle
