#pragma once
// The permission check of plugin commands sent by the page. The table is
// constant data handed to the shell at start-up; nothing changes it later.
// Thread-safe (read-only after construction).

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowick::shell {

struct PermissionGrant {
  std::string key;           // "plugin:window|minimize"
  std::string window_label;  // the only window it is granted to
  bool local_only = true;    // only the application's own pages
};

class PermissionTable {
 public:
  PermissionTable() = default;
  explicit PermissionTable(std::vector<PermissionGrant> grants);

  // A plugin command is carried out only when its key is granted to the
  // calling window and, for local-only grants, the page is the app's own.
  bool allows(std::string_view key, std::string_view window_label, bool from_local_page) const;
  std::size_t size() const { return grants_.size(); }
  std::vector<std::string> keys() const;

 private:
  std::vector<PermissionGrant> grants_;
  std::set<std::string, std::less<>> index_;
};

// The text a refused call is answered with.
std::string refused_command_text(std::string_view key);

}  // namespace ferrowick::shell
