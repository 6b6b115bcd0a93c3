#pragma once
// The four AI clients that can start quarnelle-mcp (Claude Code, Codex,
// Claude Desktop, Cursor): where their configuration files lie, which further
// instances exist, which files already carry the "quarnelle" entry, which
// given paths may be edited, and where the quarnelle-mcp executable is.
//
// Nothing here writes a file; every answer is read afresh from the disk.
// Thread-safety: all functions may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::client_integration {

// A path as the front end is shown it: a name that is not valid UTF-8 has
// U+FFFD in place of its broken bytes.
std::string shown_path(const std::filesystem::path& path);

// claude_code, codex, claude_desktop, cursor.
const std::vector<std::string>& known_clients();
bool is_known_client(const std::string& client);
// The label, "未知客户端" for any other text.
std::string client_label(const std::string& client);
// InvalidInput "未知客户端 {}（支持 claude_code / codex / claude_desktop / cursor）".
AppError unknown_client_error(const std::string& client);

// HOME when set and not empty, else the user database's; Custom "找不到用户主目录".
Result<std::filesystem::path> user_home_dir();
Result<std::filesystem::path> default_client_config_path(const std::string& client);

struct InstanceTarget {
  std::filesystem::path file;  // shown to the front end as shown_path(file)
  bool is_global = false;
  std::optional<std::uint32_t> instance_number;
  bool integrated = false;
};
void to_json(nlohmann::ordered_json& out, const InstanceTarget& target);

Result<std::vector<InstanceTarget>> list_client_instances(const std::string& client);
// False also when the file cannot be read (a FIFO, a device, over the cap)
// or does not parse.
bool has_server_entry(const std::string& client, const std::filesystem::path& file);
// InvalidInput "项目目录不存在或不是绝对路径：{}" unless an existing absolute directory.
Status check_project_dir(const std::string& dir);
// A project's .mcp.json lies in a folder whose names its authors chose (a
// cloned repository): a link there that leads out of the project folder is
// refused, InvalidInput "{file} 是指向项目目录之外的链接（{target}）…".
// A link within the folder, and a file that is no link, pass.
Status check_project_config_file(const std::filesystem::path& file);
// The file of the discovered target whose shown path is the given text, or
// the given path when it is a project file (.mcp.json) of Claude Code that
// passes check_project_config_file; compared exactly, never resolved.
Result<std::filesystem::path> resolve_client_config_path(const std::string& client, const std::string& given);

struct ClientStatus {
  std::string client;
  std::string label;
  bool connected = false;
  std::string config_path;
  bool multi_instance = false;
  std::vector<InstanceTarget> targets;
};

}  // namespace quarnelle::client_integration

QN_RECORD_FIELDS(quarnelle::client_integration::ClientStatus, field("client", &R::client), field("label", &R::label),
                 field("connected", &R::connected), field("configPath", &R::config_path),
                 field("multiInstance", &R::multi_instance), field("targets", &R::targets));

namespace quarnelle::client_integration {

void to_json(nlohmann::ordered_json& out, const ClientStatus& status);

Result<std::vector<ClientStatus>> mcp_client_status();
Result<std::vector<InstanceTarget>> discover_mcp_targets(const std::string& client);

// The running program's own file (/proc/self/exe), when it can be read.
std::optional<std::filesystem::path> current_executable_path();

// quarnelle-mcp beside `executable`, else the first "quarnelle-mcp*" in a
// `binaries` folder beside it, else in `binaries` two levels above it.
std::optional<std::filesystem::path> resolve_sidecar_path(const std::optional<std::filesystem::path>& executable);

struct SidecarInfo {
  bool found = false;
  std::optional<std::string> path;
  std::string kind;
  bool exists = false;
};
void to_json(nlohmann::ordered_json& out, const SidecarInfo& info);

SidecarInfo resolve_sidecar_info(const std::optional<std::filesystem::path>& executable);
// The same for the running program.
SidecarInfo resolve_sidecar_info_here();

}  // namespace quarnelle::client_integration
