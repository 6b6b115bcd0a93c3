// Tools that move a work between the application and files the AI client
// names by absolute local path: novel and package exports through the
// destination guard, imports through the local-file check.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "rpc/export_destination.h"
#include "rpc/local_file_arg.h"
#include "rpc/record_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/novels/novel_export.h"
#include "services/novels/novel_import.h"
#include "services/project_package/package_export.h"
#include "services/project_package/package_import.h"
#include "shared/time_format.h"

namespace quarnelle::rpc {

namespace {

constexpr std::uint64_t kNovelLimit = 64ull * 1024 * 1024;

constexpr std::uint64_t kPackageLimit = 4ull * 1024 * 1024 * 1024;

RpcValue export_novel_tool(const ToolCall& call) {
  RPC_TRY(auto project_id, require_i64_arg(call.args, "projectId"));
  RPC_TRY(auto format, require_str_arg(call.args, "format"));
  if (format != "txt" && format != "md" && format != "zip")
    return rpc_fail(
        RpcError::error(fmt::format("format 只能是 txt / md / zip，收到「{}」", truncate_with_ellipsis(format))));
  RPC_TRY(auto dest, check_export_destination(call.args, call.handle.data_dir(), {format}));
  RPC_TRY(ExportOptions options, read_record_args<ExportOptions>(call.args));
  RPC_CHECK(app(export_novel(call.state, project_id, format, dest.path, options)));
  return export_reply(call);
}

RpcValue export_project_package_tool(const ToolCall& call) {
  RPC_TRY(auto project_id, require_i64_arg(call.args, "projectId"));
  RPC_TRY(const bool include_media, flag_arg(call.args, "includeMedia", true));
  RPC_TRY(auto dest, check_export_destination(call.args, call.handle.data_dir(), {"zip"}));
  RPC_CHECK(app(export_project_package(call.state, dest.data_dir, project_id, dest.path, include_media,
                                       format_local_now(LocalStampFormat::DateTime))));
  return export_reply(call);
}

RpcValue import_novel_tool(const ToolCall& call) {
  RPC_TRY(auto title, require_str_arg(call.args, "title"));
  RPC_TRY(auto path, read_local_file_arg(call.args, "path", {"txt", "md"}, kNovelLimit));
  RPC_TRY(auto rule, require_str_arg(call.args, "rule"));
  RPC_TRY(auto genre, opt_str_arg(call.args, "genre"));
  RPC_TRY(auto custom, opt_str_arg(call.args, "custom"));
  RPC_TRY(auto project_id, app(import_novel(call.state, title, genre, path, rule, custom)));
  return nlohmann::ordered_json{{"projectId", project_id}};
}

RpcValue import_split_preview_tool(const ToolCall& call) {
  RPC_TRY(auto path, read_local_file_arg(call.args, "path", {"txt", "md"}, kNovelLimit));
  RPC_TRY(auto rule, require_str_arg(call.args, "rule"));
  RPC_TRY(auto custom, opt_str_arg(call.args, "custom"));
  return reply_of(preview_novel_split(path, rule, custom));
}

RpcValue import_project_package_tool(const ToolCall& call) {
  RPC_TRY(auto source, read_local_file_arg(call.args, "src", {"zip"}, kPackageLimit));
  return reply_of(import_project_package(call.state, call.handle.data_dir(), source));
}

}  // namespace

void register_import_export_tools(ToolRegistry& registry) {
  registry.add("export_novel", export_novel_tool);
  registry.add("export_project_package", export_project_package_tool);
  registry.add("import_novel", import_novel_tool);
  registry.add("import_split_preview", import_split_preview_tool);
  registry.add("import_project_package", import_project_package_tool);
}

}  // namespace quarnelle::rpc
