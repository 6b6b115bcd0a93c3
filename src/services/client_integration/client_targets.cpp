/*
 * Works out which configuration files a client id stands for and whether each carries the entry,
 * and finds the quarnelle-mcp program near the running one. list_client_instances is the centre:
 * it puts the file from default_client_config_path first, adds numbered instance folders of the
 * home directory, and marks each target through has_server_entry. mcp_client_status reports that
 * list, and resolve_client_config_path accepts a path only if it is on the list or is a project
 * file that passes its checks. The sidecar functions need just the executable's path. Between
 * calls nothing is kept but the fixed list of ids.
 */
#include "services/client_integration/client_targets.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "services/client_integration/codex_config.h"
#include "services/client_integration/config_files.h"
#include "shared/ascii.h"
#include "shared/os_error.h"
#include "shared/plain_json.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::client_integration {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSidecarName = "quarnelle-mcp";

std::optional<fs::path> first_in_binaries(const fs::path& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) return std::nullopt;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // A prefix match, so a name with a suffix after quarnelle-mcp counts too. A name that is not
    // UTF-8 is passed over, as its shown text would no longer name the file.
    if (name.starts_with(kSidecarName) && is_valid_utf8(name)) found.push_back(it->path());
  }
  if (found.empty()) return std::nullopt;
  // Directory order is unspecified; sorting makes the same files give the same pick.
  std::sort(found.begin(), found.end());
  return found.front();
}

// Judges by whole, lower-cased path components, build folders first: /opt/x/target/release/q is
// "release", though /opt alone would make it "installed".
std::string install_kind(const std::optional<fs::path>& executable) {
  if (!executable) return "other";
  std::vector<std::string> parts;
  for (const auto& part : *executable) parts.push_back(ascii_lower(part.string()));
  auto has = [&](std::string_view name) { return std::find(parts.begin(), parts.end(), name) != parts.end(); };
  if (has("target")) {
    if (has("debug")) return "dev";
    if (has("release")) return "release";
  }
  for (const auto& part : parts)
    if (part.find("program files") != std::string::npos) return "installed";
  if (has("applications")) return "installed";
  // The first component of an absolute path is "/", so index 1 is the top folder: /usr/bin/q
  // matches, /home/usr/q does not.
  if (parts.size() > 1 && (parts[1] == "usr" || parts[1] == "opt")) return "installed";
  return "other";
}

}  // namespace

std::string shown_path(const fs::path& path) { return to_valid_utf8(path.native()); }

// The order here is the order of the status list and of the ids in the error text. A new id also
// needs a label and a path of its own below.
const std::vector<std::string>& known_clients() {
  static const std::vector<std::string> clients = {"claude_code", "codex", "claude_desktop", "cursor"};
  return clients;
}

bool is_known_client(const std::string& client) {
  const auto& clients = known_clients();
  return std::find(clients.begin(), clients.end(), client) != clients.end();
}

std::string client_label(const std::string& client) {
  if (client == "claude_code") return "Claude Code";
  if (client == "codex") return "Codex";
  if (client == "claude_desktop") return "Claude Desktop";
  if (client == "cursor") return "Cursor";
  return "未知客户端";
}

AppError unknown_client_error(const std::string& client) {
  return AppError::invalid_input(fmt::format("未知客户端 {}（支持 {}）", client, fmt::join(known_clients(), " / ")));
}

Result<fs::path> user_home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return fs::path(entry->pw_dir);
  return fail(AppError::custom("找不到用户主目录"));
}

Result<fs::path> default_client_config_path(const std::string& client) {
  // The home directory comes first, so without one every client fails.
  QN_TRY(fs::path home, user_home_dir());
  if (!is_known_client(client)) return fail(unknown_client_error(client));
  if (client == "claude_desktop") {
    // An empty or relative value falls through to ~/.config.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
      return fs::path(config) / "Claude" / "claude_desktop_config.json";
    return home / ".config" / "Claude" / "claude_desktop_config.json";
  }
  if (client == "claude_code") return home / ".claude.json";
  if (client == "codex") return home / ".codex" / "config.toml";
  // Only cursor can get here, since unknown ids were refused above; a new client without its own
  // branch would be given Cursor's file.
  return home / ".cursor" / "mcp.json";
}

bool has_server_entry(const std::string& client, const fs::path& file) {
  auto read = read_file_if_exists(file);
  if (!read || !*read) return false;
  const std::string& text = **read;
  if (client == "codex") {
    // The removal is computed on the text in memory only; its flag finds the entry in whichever
    // TOML layout it is written. A failed removal counts as no entry.
    auto removal = remove_codex_entry(text);
    return removal && removal->removed;
  }
  auto parsed = parse_plain_json(text);
  if (!parsed || !parsed->is_object()) return false;
  auto servers = parsed->find("mcpServers");
  return servers != parsed->end() && servers->is_object() && servers->contains(kEntryName);
}

// Written by hand: its file is shown through shown_path.
void to_json(nlohmann::ordered_json& out, const InstanceTarget& target) {
  out = nlohmann::ordered_json::object();
  out["configPath"] = shown_path(target.file);
  out["isGlobal"] = target.is_global;
  out["instanceNumber"] = target.instance_number ? nlohmann::ordered_json(*target.instance_number) : nullptr;
  out["integrated"] = target.integrated;
}

Result<std::vector<InstanceTarget>> list_client_instances(const std::string& client) {
  QN_TRY(fs::path file, default_client_config_path(client));
  QN_TRY(fs::path home, user_home_dir());
  std::vector<InstanceTarget> targets;
  // Added whether or not the file exists, so a successful result is never empty and its front is
  // the global file, which mcp_client_status relies on.
  targets.push_back({file, true, std::nullopt, has_server_entry(client, file)});
  std::string prefix;
  std::string file_name;
  if (client == "claude_code") {
    prefix = ".claude-instance-";
    file_name = ".claude.json";
  } else if (client == "codex") {
    prefix = ".codex-instance-";
    file_name = "config.toml";
  } else {
    return targets;
  }
  std::vector<std::pair<std::uint32_t, fs::path>> instances;
  std::error_code error;
  // A read error ends the search without failing the call; the targets found so far are still
  // returned.
  for (fs::directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    // is_directory follows links, so the second test is needed to leave out a link to a folder.
    // The configuration file inside need not exist.
    if (!it->is_directory(status_error) || it->is_symlink(status_error)) continue;
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    // Ten digits at most, and nothing but digits, so stoull can neither throw nor overflow;
    // 4294967296 still passes here and is dropped by the range check below.
    if (rest.empty() || rest.size() > 10 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const unsigned long long number = std::stoull(rest);
    if (number > UINT32_MAX) continue;
    instances.emplace_back(static_cast<std::uint32_t>(number), it->path() / file_name);
  }
  // Sorts by number, then path: 2 comes before 10, which sorting by name would reverse. Folders
  // ending in 07 and 7 both stay, each as number 7.
  std::sort(instances.begin(), instances.end());
  for (const auto& [number, path] : instances) targets.push_back({path, false, number, has_server_entry(client, path)});
  return targets;
}

Status check_project_dir(const std::string& dir) {
  std::error_code error;
  if (dir.empty() || dir.front() != '/' || !fs::is_directory(dir, error))
    return fail(AppError::invalid_input(fmt::format("项目目录不存在或不是绝对路径：{}", dir)));
  return {};
}

Status check_project_config_file(const fs::path& file) {
  std::error_code error;
  if (!fs::is_symlink(file, error)) return {};
  // The folder is resolved as well, because it may itself be reached through a link: with /p
  // leading to /data/p, a target /data/p/x.json would otherwise look as if it lay outside.
  const fs::path folder = fs::canonical(file.parent_path(), error);
  if (error) return fail(io_error_from_code(error));
  // Resolved as far as the links lead, also when the last one dangles.
  const fs::path target = fs::weakly_canonical(file, error);
  if (error) return fail(io_error_from_code(error));
  const fs::path inside = target.lexically_relative(folder);
  // Compares the first component, not leading characters: for folder /p, /p/conf/x.json gives
  // conf/x.json and passes, /etc/x gives ../etc/x and is refused, while /p/..data/x passes. "."
  // would be the folder itself.
  if (!inside.empty() && *inside.begin() != ".." && inside != ".") return {};
  return fail(AppError::invalid_input(
      fmt::format("{} 是指向项目目录之外的链接（{}）。为免写到项目之外，Quarnelle 没有写入；请先把它换成普通文件",
                  shown_path(file), shown_path(target))));
}

Result<fs::path> resolve_client_config_path(const std::string& client, const std::string& given) {
  QN_TRY(auto targets, list_client_instances(client));
  // The front end names a target by its shown text; the file is the one
  // behind that text, whose name need not be UTF-8.
  for (const auto& target : targets)
    if (shown_path(target.file) == given) return target.file;
  const fs::path path(given);
  if (client == "claude_code" && path.filename() == ".mcp.json") {
    // The folder check goes first, as the link check resolves that folder. A bare .mcp.json has no
    // parent, so it is refused as an empty directory.
    QN_CHECK(check_project_dir(path.has_parent_path() ? path.parent_path().string() : std::string()));
    QN_CHECK(check_project_config_file(path));
    return path;
  }
  return fail(AppError::invalid_input(fmt::format("非法的目标配置路径（不在可接入实例列表内）：{}", given)));
}

void to_json(nlohmann::ordered_json& out, const ClientStatus& status) { write_record_json(out, status); }

Result<std::vector<ClientStatus>> mcp_client_status() {
  std::vector<ClientStatus> all;
  for (const std::string& client : known_clients()) {
    ClientStatus status;
    status.client = client;
    status.label = client_label(client);
    // The ids come from known_clients, so only a missing home directory can fail here, and it
    // fails the whole status.
    QN_TRY(status.targets, list_client_instances(client));
    status.connected = std::any_of(status.targets.begin(), status.targets.end(),
                                   [](const InstanceTarget& target) { return target.integrated; });
    status.config_path = shown_path(status.targets.front().file);  // the global file comes first
    // Must name the same clients that have an instance prefix in list_client_instances.
    status.multi_instance = client == "claude_code" || client == "codex";
    all.push_back(std::move(status));
  }
  return all;
}

Result<std::vector<InstanceTarget>> discover_mcp_targets(const std::string& client) {
  return list_client_instances(client);
}

std::optional<fs::path> current_executable_path() {
  std::error_code error;
  // Linux adds " (deleted)" to this text once the running file has been removed or replaced; the
  // parent folder, from which the sidecar search starts, stays right.
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::optional<fs::path> resolve_sidecar_path(const std::optional<fs::path>& executable) {
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  const fs::path dir = executable->parent_path();
  std::error_code error;
  if (fs::exists(dir / kSidecarName, error)) return dir / kSidecarName;
  if (auto found = first_in_binaries(dir / "binaries")) return found;
  // For /w/target/debug/q the search goes through /w/target/debug/quarnelle-mcp,
  // /w/target/debug/binaries and last /w/binaries.
  return first_in_binaries(dir.parent_path().parent_path() / "binaries");
}

// Written by hand: it ends with two fixed members.
void to_json(nlohmann::ordered_json& out, const SidecarInfo& info) {
  out = nlohmann::ordered_json::object();
  out["found"] = info.found;
  out["path"] = info.path ? nlohmann::ordered_json(*info.path) : nullptr;
  out["kind"] = info.kind;
  out["exists"] = info.exists;
  out["flavor"] = "prod";
  out["entryName"] = kEntryName;
}

SidecarInfo resolve_sidecar_info(const std::optional<fs::path>& executable) {
  auto found = resolve_sidecar_path(executable);
  if (!found) return SidecarInfo{false, std::nullopt, "missing", false};
  std::error_code error;
  // Looked up again because the file can vanish after the search; then found and exists are both
  // false while path and kind stay filled. The kind describes the running program's location, not
  // the sidecar's.
  const bool exists = fs::exists(*found, error);
  return SidecarInfo{exists, shown_path(*found), install_kind(executable), exists};
}

SidecarInfo resolve_sidecar_info_here() { return resolve_sidecar_info(current_executable_path()); }

}  // namespace quarnelle::client_integration
