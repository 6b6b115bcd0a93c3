#include "services/project_package/manifest_reader.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shared/strict_json.h"
#include "shared/record_fields.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

using nlohmann::ordered_json;

constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kBlockSize = 64 * 1024;

// ---- value readers ------------------------------------------------------
// A Slot reads one value into its target; a Container reads the members or
// elements of an object or array. Errors are message texts without position
// (empty: no error).

class Container;

class Slot {
 public:
  virtual ~Slot() = default;
  virtual std::string scalar(const ordered_json& value) = 0;
  // The reader of the container's contents, or null with `error` set.
  virtual std::unique_ptr<Container> open(bool object, std::string& error) = 0;
};

class Container {
 public:
  virtual ~Container() = default;
  // Object containers: the slot of the member `name`.
  virtual Slot* key(std::string name, std::string& error) = 0;
  // Array containers: the slot of the next element.
  virtual Slot* element(std::string& error) = 0;
  virtual std::string close() = 0;
};

std::string type_error(const ordered_json& found, std::string_view expected) {
  return strict_json_detail::type_error(found, expected, nullptr).text;
}
std::string container_type_error(bool object, std::string_view expected) {
  return type_error(object ? ordered_json::object() : ordered_json::array(), expected);
}

// Accepts any value and keeps nothing: keys a record does not know.
class SkipSlot final : public Slot {
 public:
  std::string scalar(const ordered_json&) override { return {}; }
  std::unique_ptr<Container> open(bool, std::string&) override;
};

class SkipContainer final : public Container {
 public:
  Slot* key(std::string, std::string&) override { return &skip_; }
  Slot* element(std::string&) override { return &skip_; }
  std::string close() override { return {}; }

 private:
  SkipSlot skip_;
};

std::unique_ptr<Container> SkipSlot::open(bool, std::string&) { return std::make_unique<SkipContainer>(); }

// Scalars of one kind; `read` turns the JSON value into the target or fails.
template <class T, class Read>
class ScalarSlot final : public Slot {
 public:
  ScalarSlot(T& target, const char* expected, Read read) : target_(target), expected_(expected), read_(read) {}
  std::string scalar(const ordered_json& value) override {
    auto result = read_(value);
    if (!result) return result.error().text;
    target_ = std::move(*result);
    return {};
  }
  std::unique_ptr<Container> open(bool object, std::string& error) override {
    error = container_type_error(object, expected_);
    return nullptr;
  }

 private:
  T& target_;
  const char* expected_;
  Read read_;
};

template <class T, class Read>
std::unique_ptr<Slot> scalar_slot(T& target, const char* expected, Read read) {
  return std::make_unique<ScalarSlot<T, Read>>(target, expected, read);
}

template <class T>
  requires std::integral<T>
std::unique_ptr<Slot> make_slot(T& target) {
  return scalar_slot(target, strict_json_detail::type_name<T>(),
                     [](const ordered_json& v) { return read_json_integer<T>(v); });
}
inline std::unique_ptr<Slot> make_slot(bool& target) {
  return scalar_slot(target, "a boolean", [](const ordered_json& v) { return read_json_bool(v); });
}
inline std::unique_ptr<Slot> make_slot(double& target) {
  return scalar_slot(target, "f64", [](const ordered_json& v) { return read_json_number(v); });
}
inline std::unique_ptr<Slot> make_slot(std::string& target) {
  return scalar_slot(target, "a string", [](const ordered_json& v) { return read_json_string(v); });
}
inline std::unique_ptr<Slot> make_slot(std::optional<std::string>& target) {
  return scalar_slot(target, "a string or null", [](const ordered_json& v) -> Result<std::optional<std::string>> {
    if (v.is_null()) return std::optional<std::string>{};
    QN_TRY(std::string text, read_json_string(v));
    return std::optional<std::string>{std::move(text)};
  });
}
inline std::unique_ptr<Slot> make_slot(std::optional<std::int64_t>& target) {
  return scalar_slot(target, "i64 or null", [](const ordered_json& v) -> Result<std::optional<std::int64_t>> {
    if (v.is_null()) return std::optional<std::int64_t>{};
    QN_TRY(std::int64_t number, read_json_integer<std::int64_t>(v));
    return std::optional<std::int64_t>{number};
  });
}

// A list of strings.
class TextListContainer final : public Container {
 public:
  explicit TextListContainer(std::vector<std::string>& target) : target_(target) {}
  Slot* key(std::string, std::string& error) override {
    error = "unexpected key";
    return nullptr;
  }
  Slot* element(std::string&) override {
    target_.emplace_back();
    slot_ = make_slot(target_.back());
    return slot_.get();
  }
  std::string close() override { return {}; }

 private:
  std::vector<std::string>& target_;
  std::unique_ptr<Slot> slot_;
};

class TextListSlot final : public Slot {
 public:
  explicit TextListSlot(std::vector<std::string>& target) : target_(target) {}
  std::string scalar(const ordered_json& value) override { return type_error(value, "a sequence"); }
  std::unique_ptr<Container> open(bool object, std::string& error) override {
    if (object) {
      error = container_type_error(true, "a sequence");
      return nullptr;
    }
    target_.clear();
    return std::make_unique<TextListContainer>(target_);
  }

 private:
  std::vector<std::string>& target_;
};
inline std::unique_ptr<Slot> make_slot(std::vector<std::string>& target) {
  return std::make_unique<TextListSlot>(target);
}

// Any JSON value, kept as written (a repeated key keeps its last value).
class JsonSlot final : public Slot {
 public:
  explicit JsonSlot(ordered_json& target) : target_(target) {}
  std::string scalar(const ordered_json& value) override {
    target_ = value;
    return {};
  }
  std::unique_ptr<Container> open(bool object, std::string& error) override;

 private:
  ordered_json& target_;
};

class JsonContainer final : public Container {
 public:
  explicit JsonContainer(ordered_json& target) : target_(target) {}
  Slot* key(std::string name, std::string&) override {
    ordered_json& member = target_[std::move(name)];
    member = nullptr;
    slot_ = std::make_unique<JsonSlot>(member);
    return slot_.get();
  }
  Slot* element(std::string&) override {
    target_.push_back(nullptr);
    slot_ = std::make_unique<JsonSlot>(target_.back());
    return slot_.get();
  }
  std::string close() override { return {}; }

 private:
  ordered_json& target_;
  std::unique_ptr<Slot> slot_;
};

std::unique_ptr<Container> JsonSlot::open(bool object, std::string&) {
  target_ = object ? ordered_json::object() : ordered_json::array();
  return std::make_unique<JsonContainer>(target_);
}
inline std::unique_ptr<Slot> make_slot(ordered_json& target) { return std::make_unique<JsonSlot>(target); }

// ---- records ------------------------------------------------------------

template <class R>
struct ManifestField {
  std::string_view key;
  bool required = true;
  std::function<std::unique_ptr<Slot>(R&)> slot;
};

// The fields of a record the manifest holds: from the record's own field
// table, or, for the package's own records, from a table below.
template <class R>
const std::vector<ManifestField<R>>& record_fields();
template <class R>
std::string_view record_name();

template <class R>
class RecordContainer final : public Container {
 public:
  explicit RecordContainer(R& target) : target_(target), seen_(record_fields<R>().size(), false) {}
  Slot* key(std::string name, std::string& error) override {
    const auto& fields = record_fields<R>();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != name) continue;
      if (seen_[i]) {
        error = fmt::format("duplicate field \"{}\"", name);
        return nullptr;
      }
      seen_[i] = true;
      slot_ = fields[i].slot(target_);
      return slot_.get();
    }
    slot_ = std::make_unique<SkipSlot>();
    return slot_.get();
  }
  Slot* element(std::string& error) override {
    error = "unexpected element";
    return nullptr;
  }
  std::string close() override {
    const auto& fields = record_fields<R>();
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen_[i]) return fmt::format("missing field \"{}\"", fields[i].key);
    return {};
  }

 private:
  R& target_;
  std::vector<bool> seen_;
  std::unique_ptr<Slot> slot_;
};

template <class R>
class RecordSlot final : public Slot {
 public:
  explicit RecordSlot(R& target) : target_(target) {}
  std::string scalar(const ordered_json& value) override {
    return type_error(value, fmt::format("struct {}", record_name<R>()));
  }
  std::unique_ptr<Container> open(bool object, std::string& error) override {
    if (!object) {
      error = container_type_error(false, fmt::format("struct {}", record_name<R>()));
      return nullptr;
    }
    target_ = R{};
    return std::make_unique<RecordContainer<R>>(target_);
  }

 private:
  R& target_;
};

template <class R>
class RecordListContainer final : public Container {
 public:
  explicit RecordListContainer(std::vector<R>& target) : target_(target) {}
  Slot* key(std::string, std::string& error) override {
    error = "unexpected key";
    return nullptr;
  }
  Slot* element(std::string&) override {
    target_.emplace_back();
    slot_ = std::make_unique<RecordSlot<R>>(target_.back());
    return slot_.get();
  }
  std::string close() override { return {}; }

 private:
  std::vector<R>& target_;
  std::unique_ptr<Slot> slot_;
};

template <class R>
class RecordListSlot final : public Slot {
 public:
  explicit RecordListSlot(std::vector<R>& target) : target_(target) {}
  std::string scalar(const ordered_json& value) override { return type_error(value, "a sequence"); }
  std::unique_ptr<Container> open(bool object, std::string& error) override {
    if (object) {
      error = container_type_error(true, "a sequence");
      return nullptr;
    }
    target_.clear();
    return std::make_unique<RecordListContainer<R>>(target_);
  }

 private:
  std::vector<R>& target_;
};

template <class R>
std::unique_ptr<Slot> make_record_slot(R& target) {
  return std::make_unique<RecordSlot<R>>(target);
}
template <class R>
std::unique_ptr<Slot> make_record_list_slot(std::vector<R>& target) {
  return std::make_unique<RecordListSlot<R>>(target);
}

// Feeds a value held in memory to a slot, as the parser would.
std::string replay(const ordered_json& value, Slot& slot) {
  if (!value.is_object() && !value.is_array()) return slot.scalar(value);
  std::string error;
  auto container = slot.open(value.is_object(), error);
  if (!container) return error;
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      Slot* member_slot = container->key(name, error);
      if (!member_slot) return error;
      if (error = replay(member, *member_slot); !error.empty()) return error;
    }
  } else {
    for (const ordered_json& item : value) {
      Slot* item_slot = container->element(error);
      if (!item_slot) return error;
      if (error = replay(item, *item_slot); !error.empty()) return error;
    }
  }
  return container->close();
}

// The shot list: held as plain JSON first, read as shots when it closes.
class ShotListContainer final : public Container {
 public:
  explicit ShotListContainer(std::vector<StoryboardShot>& target) : target_(target), held_(ordered_json::array()) {}
  Slot* key(std::string, std::string& error) override {
    error = "unexpected key";
    return nullptr;
  }
  Slot* element(std::string&) override {
    held_.push_back(nullptr);
    slot_ = std::make_unique<JsonSlot>(held_.back());
    return slot_.get();
  }
  std::string close() override {
    target_.clear();
    target_.reserve(held_.size());
    for (ordered_json& element : held_) {
      if (element.is_object()) {
        const auto source = element.find("source");
        if (source == element.end() || source->is_null()) element["source"] = "legacy";
      }
      target_.emplace_back();
      RecordSlot<StoryboardShot> slot(target_.back());
      if (std::string error = replay(element, slot); !error.empty()) {
        target_.clear();
        return error;
      }
    }
    held_ = ordered_json::array();
    return {};
  }

 private:
  std::vector<StoryboardShot>& target_;
  ordered_json held_;
  std::unique_ptr<Slot> slot_;
};

class ShotListSlot final : public Slot {
 public:
  explicit ShotListSlot(std::vector<StoryboardShot>& target) : target_(target) {}
  std::string scalar(const ordered_json& value) override { return type_error(value, "a sequence"); }
  std::unique_ptr<Container> open(bool object, std::string& error) override {
    if (object) {
      error = container_type_error(true, "a sequence");
      return nullptr;
    }
    return std::make_unique<ShotListContainer>(target_);
  }

 private:
  std::vector<StoryboardShot>& target_;
};

// Field factories.
template <class R, class T>
ManifestField<R> required(std::string_view key, T R::*member) {
  return {key, true, [member](R& r) { return make_slot(r.*member); }};
}
template <class R, class T>
ManifestField<R> with_default(std::string_view key, T R::*member) {
  return {key, false, [member](R& r) { return make_slot(r.*member); }};
}
template <class R, class T>
ManifestField<R> record_list(std::string_view key, std::vector<T> R::*member, bool is_required = false) {
  return {key, is_required, [member](R& r) { return make_record_list_slot(r.*member); }};
}

template <class R>
  requires HasRecordFields<R>
std::unique_ptr<Slot> make_slot(std::vector<R>& target) {
  return make_record_list_slot(target);
}

template <HasRecordFields R>
std::vector<ManifestField<R>> fields_from_table() {
  std::vector<ManifestField<R>> fields;
  for_each_field<R>([&](const auto& field) {
    fields.push_back({field.key, field.presence == FieldPresence::required,
                      [member = field.member](R& record) { return make_slot(record.*member); }});
  });
  return fields;
}

template <class R>
const std::vector<ManifestField<R>>& record_fields() {
  static const std::vector<ManifestField<R>> fields = fields_from_table<R>();
  return fields;
}
template <class R>
std::string_view record_name() {
  return RecordFields<R>::name;
}

#define QN_RECORD(Type, ...)                                       \
  template <>                                                      \
  std::string_view record_name<Type>() {                           \
    return #Type;                                                  \
  }                                                                \
  template <>                                                      \
  const std::vector<ManifestField<Type>>& record_fields<Type>() {      \
    using R = Type;                                                \
    static const std::vector<ManifestField<Type>> fields{__VA_ARGS__}; \
    return fields;                                                 \
  }

QN_RECORD(ProjectPackage, required("format", &R::format), required("version", &R::version),
          with_default("exported_at", &R::exported_at), with_default("include_media", &R::include_media),
          (ManifestField<R>{"project", true, [](R& r) { return make_record_slot(r.project); }}),
          record_list("chapters", &R::chapters), record_list("characters", &R::characters),
          record_list("worldbuilding", &R::worldbuilding), record_list("timeline", &R::timeline),
          (ManifestField<R>{"storyboard_shots", false,
                        [](R& r) { return std::unique_ptr<Slot>(std::make_unique<ShotListSlot>(r.storyboard_shots)); }}),
          record_list("media_tasks", &R::media_tasks), record_list("film_tasks", &R::film_tasks),
          record_list("shot_images", &R::shot_images), record_list("products", &R::products),
          record_list("product_points", &R::product_points), record_list("compliance_ignores", &R::compliance_ignores),
          record_list("film_variants", &R::film_variants))

#undef QN_RECORD

// ---- the parse ------------------------------------------------------------

// Pulls blocks and hands nlohmann's lexer one byte at a time, keeping the line
// and column of the last byte handed out. A NUL byte ends the input (the lexer
// would take it for the end anyway) and is reported.
//
// The lexer keeps every byte since its last string or number for its error
// texts, and a number's bytes twice, so the stream keeps what it hands out
// small where the input need not be held: of a run of blanks outside strings
// only the first is handed out (the others are counted for the position), and
// a bare token (a number) longer than kMaxBareToken ends the input and is
// reported, as no number written by a JSON writer comes near that length.
// A string (or key) longer than kMaxStringToken bytes as written is stopped
// before its next byte by throwing StringTooLong: ending the input there
// would let the lexer build its error text with the whole token, twice, at
// five to six times the token's size. The bound (about eleven million
// Chinese characters) is far above any text an author writes into one
// chapter, and keeps what a broken token of any length costs to a few times
// the bound: about 100 MB when it is cut, about 220 MB when it breaks just
// below it.
struct StringTooLong {
  JsonPosition at;
};

class ByteStream {
 public:
  static constexpr std::size_t kMaxBareToken = 4096;
  static constexpr std::size_t kMaxStringToken = std::size_t{32} << 20;

  explicit ByteStream(const ManifestBlockReader& read_block) : read_block_(read_block), buffer_(kBlockSize) {}

  bool at_end() {
    for (;;) {
      if (at_ >= filled_) {
        if (done_) return true;
        refill();
        continue;
      }
      const char next = buffer_[at_];
      if (in_blank_run_ && is_blank(next)) {
        step(position_, next);
        ++at_;
        continue;
      }
      if (!in_string_ && is_bare(next) && bare_run_ >= kMaxBareToken) {
        too_long_at_ = position_;
        at_ = filled_;
        done_ = true;
        return true;
      }
      if (in_string_ && string_run_ >= kMaxStringToken && (escaped_ || next != '"')) throw StringTooLong{position_};
      return false;
    }
  }
  char peek() const { return buffer_[at_]; }
  void advance() {
    previous_ = position_;
    const char c = buffer_[at_++];
    last_char_ = c;
    step(position_, c);
    if (in_string_) {
      ++string_run_;
      if (escaped_) escaped_ = false;
      else if (c == '\\') escaped_ = true;
      else if (c == '"') in_string_ = false;
    } else if (c == '"') {
      in_string_ = true;
      string_run_ = 0;
    }
    in_blank_run_ = !in_string_ && is_blank(c);
    bare_run_ = !in_string_ && is_bare(c) ? bare_run_ + 1 : 0;
  }
  JsonPosition position() const { return position_; }
  // Where a number ended: the lexer reads one character past it.
  JsonPosition number_end() const {
    return (last_char_ >= '0' && last_char_ <= '9') ? position_ : previous_;
  }
  const std::optional<AppError>& read_error() const { return read_error_; }
  std::optional<JsonPosition> nul_at() const { return nul_at_; }
  // Where a bare token went past kMaxBareToken bytes: its last byte handed out.
  std::optional<JsonPosition> too_long_at() const { return too_long_at_; }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // A byte of a number or literal: anything but blanks, structure and quotes.
  static bool is_bare(char c) {
    return !is_blank(c) && c != '{' && c != '}' && c != '[' && c != ']' && c != ',' && c != ':' && c != '"';
  }
  static void step(JsonPosition& at, char c) {
    if (c == '\n') {
      ++at.line;
      at.column = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++at.column;
    }
  }

  void refill() {
    at_ = filled_ = 0;
    auto got = read_block_(buffer_.data(), buffer_.size());
    if (!got) {
      read_error_ = std::move(got.error());
      done_ = true;
      return;
    }
    filled_ = *got;
    if (filled_ == 0) {
      done_ = true;
      return;
    }
    if (const void* nul = std::memchr(buffer_.data(), '\0', filled_)) {
      filled_ = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.data());
      JsonPosition at = position_;
      for (std::size_t i = 0; i < filled_; ++i) step(at, buffer_[i]);
      ++at.column;
      nul_at_ = at;
      done_ = true;
    }
  }

  const ManifestBlockReader& read_block_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool done_ = false;
  JsonPosition position_{1, 0};
  JsonPosition previous_{1, 0};
  char last_char_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool in_blank_run_ = false;
  std::size_t bare_run_ = 0;
  std::size_t string_run_ = 0;
  std::optional<AppError> read_error_;
  std::optional<JsonPosition> nul_at_;
  std::optional<JsonPosition> too_long_at_;
};

class StreamIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  StreamIterator() = default;
  explicit StreamIterator(ByteStream* stream) : stream_(stream) {}
  char operator*() const { return stream_->peek(); }
  StreamIterator& operator++() {
    stream_->advance();
    return *this;
  }
  StreamIterator operator++(int) {
    StreamIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const StreamIterator& other) const { return ended() == other.ended(); }

 private:
  bool ended() const { return stream_ == nullptr || stream_->at_end(); }
  ByteStream* stream_ = nullptr;
};

class ManifestHandler {
 public:
  ManifestHandler(ByteStream& stream, ProjectPackage& package) : stream_(stream), root_(package) {}

  bool null() { return scalar(ordered_json(nullptr), stream_.position()); }
  bool boolean(bool value) { return scalar(ordered_json(value), stream_.position()); }
  bool number_integer(std::int64_t value) { return scalar(ordered_json(value), stream_.number_end()); }
  bool number_unsigned(std::uint64_t value) { return scalar(ordered_json(value), stream_.number_end()); }
  bool number_float(double value, const std::string&) { return scalar(ordered_json(value), stream_.number_end()); }
  bool string(std::string& value) { return scalar(ordered_json(std::move(value)), stream_.position()); }
  bool binary(ordered_json::binary_t&) { return fail("unexpected binary value", stream_.position()); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    std::string error;
    Frame& top = stack_.back();
    top.member = top.container->key(std::move(name), error);
    if (!top.member) return fail(error, stream_.position());
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(describe_json_library_error(error), stream_.position());
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    std::unique_ptr<Container> container;
    bool object = false;
    Slot* member = nullptr;
  };

  bool fail(std::string_view message, JsonPosition at) {
    error_ = fmt::format("{} at line {} column {}", message, at.line, at.column);
    return false;
  }

  Slot* next_slot(std::string& error) {
    if (stack_.empty()) return &root_;
    Frame& top = stack_.back();
    if (top.object) return top.member;
    return top.container->element(error);
  }

  bool scalar(const ordered_json& value, JsonPosition at) {
    std::string error;
    Slot* slot = next_slot(error);
    if (!slot) return fail(error, at);
    if (error = slot->scalar(value); !error.empty()) return fail(error, at);
    return true;
  }

  bool open(bool object) {
    if (stack_.size() >= kMaxDepth)
      return fail(fmt::format("nesting deeper than {} levels", kMaxDepth), stream_.position());
    std::string error;
    Slot* slot = next_slot(error);
    if (!slot) return fail(error, stream_.position());
    auto container = slot->open(object, error);
    if (!container) return fail(error, stream_.position());
    stack_.push_back(Frame{std::move(container), object, nullptr});
    return true;
  }

  bool close() {
    const std::string error = stack_.back().container->close();
    stack_.pop_back();
    if (!error.empty()) return fail(error, stream_.position());
    return true;
  }

  ByteStream& stream_;
  RecordSlot<ProjectPackage> root_;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

Result<ProjectPackage> read_package_manifest(const ManifestBlockReader& read_block) {
  ByteStream stream(read_block);
  // nlohmann skips a byte order mark silently; a manifest must not carry one.
  if (!stream.at_end() && static_cast<unsigned char>(stream.peek()) == 0xEF)
    return fail(AppError::json("syntax error: unexpected byte order mark at line 1 column 1"));
  ProjectPackage package;
  ManifestHandler handler(stream, package);
  bool ok = false;
  try {
    ok = ordered_json::sax_parse(StreamIterator(&stream), StreamIterator(), &handler,
                                 nlohmann::detail::input_format_t::json, true, false);
  } catch (const StringTooLong& cut) {
    return fail(AppError::json(fmt::format("string longer than {} bytes at line {} column {}",
                                           ByteStream::kMaxStringToken, cut.at.line, cut.at.column)));
  } catch (const std::exception& error) {
    return fail(AppError::json(to_valid_utf8(error.what())));
  }
  if (stream.read_error()) return fail(*stream.read_error());
  if (const auto end = stream.too_long_at())
    return fail(AppError::json(fmt::format("number longer than {} characters at line {} column {}",
                                           ByteStream::kMaxBareToken, end->line, end->column)));
  if (const auto nul = stream.nul_at())
    return fail(AppError::json(fmt::format("syntax error while parsing value - unexpected NUL byte at line {} column {}",
                                           nul->line, nul->column)));
  if (!ok) return fail(AppError::json(handler.error()));
  return package;
}

Result<ProjectPackage> read_package_manifest_text(std::string_view text) {
  std::size_t offset = 0;
  return read_package_manifest([&](char* buffer, std::size_t capacity) -> Result<std::size_t> {
    const std::size_t count = std::min(capacity, text.size() - offset);
    std::memcpy(buffer, text.data() + offset, count);
    offset += count;
    return count;
  });
}

}  // namespace quarnelle
