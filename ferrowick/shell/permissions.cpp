/*
 * Keeps the grants sorted by key, so that a check finds the run of grants for one key by binary
 * search, and keeps the distinct keys apart for listing.
 */
#include "ferrowick/shell/permissions.h"

#include <algorithm>

#include <fmt/format.h>

namespace ferrowick::shell {

// allows() relies on this order; grants_ must stay sorted if it is ever filled another way.
PermissionTable::PermissionTable(std::vector<PermissionGrant> grants) : grants_(std::move(grants)) {
  std::sort(grants_.begin(), grants_.end(),
            [](const PermissionGrant& a, const PermissionGrant& b) { return a.key < b.key; });
  for (const auto& grant : grants_) index_.insert(grant.key);
}

bool PermissionTable::allows(std::string_view key, std::string_view window_label,
                             bool from_local_page) const {
  auto it = std::lower_bound(grants_.begin(), grants_.end(), key,
                             [](const PermissionGrant& g, std::string_view k) { return g.key < k; });
  // One key may be granted to several windows, so a grant that does not fit moves on to the next
  // instead of refusing.
  for (; it != grants_.end() && it->key == key; ++it) {
    if (it->window_label != window_label) continue;
    if (it->local_only && !from_local_page) continue;
    return true;
  }
  return false;
}

std::vector<std::string> PermissionTable::keys() const {
  return {index_.begin(), index_.end()};
}

std::string refused_command_text(std::string_view key) {
  return fmt::format("{} not allowed by the window's permissions", key);
}

}  // namespace ferrowick::shell
