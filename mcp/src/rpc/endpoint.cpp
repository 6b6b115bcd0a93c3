#include "rpc/endpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/unicode.h"

namespace quarnelle::mcp {
namespace {

// A variable counts when it is set, valid UTF-8 and not blank; its value is
// then used unchanged, surrounding white space included.
std::optional<std::string> meaningful_variable(const Environment& env, const char* name) {
  auto value = env(name);
  if (!value || !is_valid_utf8(*value) || is_blank(*value)) return std::nullopt;
  return value;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Any failure (missing, unreadable, a directory) gives nullopt.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> endpoint_file_path(const Environment& env) {
  if (auto explicit_path = meaningful_variable(env, "QUARNELLE_RPC_ENDPOINT")) {
    return std::filesystem::path(*explicit_path);
  }
  std::filesystem::path base;
  auto xdg = env("XDG_DATA_HOME");
  if (xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else if (auto home = env("HOME")) {
    base = std::filesystem::path(*home) / ".local/share";
  } else {
    return std::unexpected(
        std::string("未设置 QUARNELLE_RPC_ENDPOINT 且无法推断默认路径；请在客户端 mcp 配置的 env 里指向 Quarnelle 的 "
                    "mcp-rpc.json"));
  }
  return base / "com.quarnelle.app" / "mcp-rpc.json";
}

std::expected<Endpoint, std::string> read_endpoint(const std::filesystem::path& path, const Environment& env) {
  auto text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) {
    return std::unexpected(fmt::format("读不到 Quarnelle MCP 端点文件 {}（Quarnelle 主应用没在运行？请先打开桌面端）",
                                       to_valid_utf8(path.native())));
  }
  const auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::unexpected(std::string("mcp-rpc.json 内容不是合法 JSON"));

  Endpoint endpoint;
  if (!parsed.is_object() || !parsed.contains("url") || !parsed["url"].is_string()) {
    return std::unexpected(std::string("mcp-rpc.json 缺 url 字段"));
  }
  endpoint.url = parsed["url"].get<std::string>();
  if (auto token = meaningful_variable(env, "QUARNELLE_TOKEN")) {
    endpoint.token = std::move(*token);
  } else if (parsed.contains("token") && parsed["token"].is_string()) {
    endpoint.token = parsed["token"].get<std::string>();
  } else {
    return std::unexpected(std::string("mcp-rpc.json 缺 token 字段，且未设置 QUARNELLE_TOKEN"));
  }
  return endpoint;
}

}  // namespace quarnelle::mcp
