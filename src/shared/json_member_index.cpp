#include "shared/json_member_index.h"

namespace quarnelle {

namespace {

// Up to this many members a walk through the list is cheaper than hashing,
// and most objects never pass it.
constexpr std::size_t kWalkedMembers = 32;

}  // namespace

std::size_t JsonMemberIndex::position_of(const Members& members, std::string_view key) {
  if (members.size() <= kWalkedMembers) {
    for (std::size_t i = 0; i < members.size(); ++i)
      if ((members.begin() + static_cast<std::ptrdiff_t>(i))->first == key) return i;
    return members.size();
  }
  if (positions_.empty()) {
    positions_.reserve(members.size() * 2);
    for (std::size_t i = 0; i < members.size(); ++i)
      positions_.emplace((members.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
  }
  const auto found = positions_.find(key);
  return found == positions_.end() ? members.size() : found->second;
}

std::pair<nlohmann::ordered_json*, bool> JsonMemberIndex::member_for(Members& members, std::string_view key) {
  const std::size_t position = position_of(members, key);
  if (position < members.size())
    return {&(members.begin() + static_cast<std::ptrdiff_t>(position))->second, false};
  // Appended straight to the list: the object's own insertion would walk it.
  members.emplace_back(std::string(key), nullptr);
  if (!positions_.empty()) positions_.emplace(members.back().first, position);
  return {&members.back().second, true};
}

}  // namespace quarnelle
