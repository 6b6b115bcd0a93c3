#pragma once
// Codex's config.toml: writing and removing the MCP server entry
// [mcp_servers.quarnelle] while every byte outside the edited keys stays as
// it was (comments, blank lines, key order, quoting, other tables).
//
// The text is checked with a TOML parser before an edit and again after it;
// an edit that would leave a document the parser refuses, or (when writing)
// an entry that does not read back as written, is not made.

#include <optional>
#include <string>

#include "shared/app_error.h"

namespace quarnelle::client_integration {

struct CodexEntry {
  std::string command;
  std::string token;
  std::string endpoint;
};

// Custom "解析 Codex config.toml 失败：{}" when the text is not TOML.
Status check_codex_text(const std::string& text);

// The text with the entry written: `command`, and QUARNELLE_TOKEN and
// QUARNELLE_RPC_ENDPOINT in its `env`; url, bearer_token,
// bearer_token_env_var, http_headers, env_http_headers and args removed.
// A wrong shape, and an edit whose entry does not read back as written,
// fail with config_shape_error for `file_label`.
Result<std::string> write_codex_entry(const std::string& text, const std::string& file_label, const CodexEntry& entry);

struct CodexRemoval {
  bool removed = false;
  // QUARNELLE_TOKEN of the removed entry, when it was a string.
  std::optional<std::string> token;
  std::string text;
};
Result<CodexRemoval> remove_codex_entry(const std::string& text);

// "{path} 里的{item}格式不对（应为对象 / 表）。为免覆盖你原来的内容，Quarnelle 没有写入；请先手动改正这个文件"
AppError config_shape_error(const std::string& path, const std::string& item);

inline constexpr const char* kEntryName = "quarnelle";

}  // namespace quarnelle::client_integration
