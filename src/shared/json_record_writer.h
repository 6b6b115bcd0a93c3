#pragma once
// Small helpers for writing records as JSON trees.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quarnelle {

// The value, or JSON null when absent.
template <class T>
nlohmann::ordered_json json_or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return nlohmann::ordered_json(*value);
}

// Writes a record's members in order into a JSON object, without looking for
// an earlier member of the same name (the names of a record are fixed and
// distinct): `out` becomes an object with room for `members` members.
class JsonRecordWriter {
 public:
  JsonRecordWriter(nlohmann::ordered_json& out, std::size_t members) {
    out = nlohmann::ordered_json::object();
    members_ = out.get_ptr<nlohmann::ordered_json::object_t*>();
    members_->reserve(members);
  }

  template <class T>
  JsonRecordWriter& add(std::string_view name, T&& value) {
    members_->emplace_back(std::string(name), nlohmann::ordered_json(std::forward<T>(value)));
    return *this;
  }
  // An absent value is written as null ...
  template <class T>
  JsonRecordWriter& add(std::string_view name, const std::optional<T>& value) {
    return add(name, json_or_null(value));
  }
  // ... or left out.
  template <class T>
  JsonRecordWriter& add_if_present(std::string_view name, const std::optional<T>& value) {
    return value ? add(name, *value) : *this;
  }

 private:
  nlohmann::ordered_json::object_t* members_;
};

}  // namespace quarnelle
