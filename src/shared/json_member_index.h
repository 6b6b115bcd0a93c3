#pragma once
// Finding a key among the members of an object that is being built, so that
// the JSON readers build a tree in time linear in its members:
// `nlohmann::ordered_json` keeps an object's members in a plain list and
// looks a key up by walking it, so inserting member after member through it
// costs the square of their number (a text of 200,000 keys would take half a
// minute).
//
// A small object is looked through in place; once it passes a few dozen
// members its keys are also kept in a hash index, built then and kept up to
// date as members are appended through member_for().
//
// One index serves one object, from its first member to its last; members
// must only be added through it. Not thread-safe.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

namespace quarnelle {

class JsonMemberIndex {
 public:
  using Members = nlohmann::ordered_json::object_t;

  // The value of `key` in `members`: {that value, false} when the object has
  // the key, else {a null value appended under the key, true}. The value
  // stays in place until the next member is appended.
  std::pair<nlohmann::ordered_json*, bool> member_for(Members& members, std::string_view key);

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  // The position of `key` among `members`, or members.size() when absent.
  std::size_t position_of(const Members& members, std::string_view key);

  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> positions_;
};

}  // namespace quarnelle
