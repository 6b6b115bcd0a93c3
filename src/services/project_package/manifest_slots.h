#pragma once
// The readers behind the package manifest's streaming parse (manifest_reader.h):
// a Slot reads one value into its target; a Container reads the members or
// elements of an object or array. A record's slot reads the fields of its
// field table (shared/record_fields.h): known keys by their member's kind,
// unknown keys skipped, a known key given twice refused, the first missing
// required key reported at the closing brace. Errors are message texts
// without position (empty: no error).
//
// Thread-safety: a slot writes only its own target.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/record_fields.h"
#include "shared/strict_json.h"

namespace quarnelle::manifest_detail {

using nlohmann::ordered_json;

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


std::string type_error(const ordered_json& found, std::string_view expected);
std::string container_type_error(bool object, std::string_view expected);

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
// Feeds a value held in memory to a slot, as the parser would.
std::string replay(const ordered_json& value, Slot& slot);

// Field factories, for the package's own record.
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

}  // namespace quarnelle::manifest_detail
