#pragma once
// The shell's plugin commands. Each is reached only through the permission
// table; handlers run on the main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ferrowick/shell/shell.h"

namespace ferrowick::shell {

// Registers app, event and window commands and the opener, store, log,
// process and dialog plugins, in that order.
void register_default_plugins(Shell& shell);

void register_core_plugins(Shell& shell);     // plugin_core.cpp (app, event)
void register_window_plugin(Shell& shell);    // plugin_window.cpp
void register_opener_plugin(Shell& shell);    // plugin_opener.cpp
void register_store_plugin(Shell& shell);     // plugin_store.cpp
void register_log_plugin(Shell& shell);       // plugin_log.cpp
void register_process_plugin(Shell& shell);   // plugin_process.cpp
void register_dialog_plugin(Shell& shell);    // plugin_dialog.cpp

// Argument readers shared by the plugins; nullopt when absent or mistyped.
std::optional<std::string> string_arg(const nlohmann::ordered_json& args, std::string_view key);
std::optional<std::int64_t> integer_arg(const nlohmann::ordered_json& args, std::string_view key);
std::string missing_arg_text(std::string_view command, std::string_view key);

// A store file name is a relative path below the data directory without "..".
std::optional<std::filesystem::path> store_file_path(const std::filesystem::path& data_dir,
                                                     std::string_view name);

}  // namespace ferrowick::shell
