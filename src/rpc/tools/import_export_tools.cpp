// Tools that move a work between the application and files the AI client
// names by absolute local path: novel and package exports through the
// destination guard, imports through the local-file check.

#include <cstdint>
#include <optional>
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

// The tools' argument records. Their tables are specialisations, which
// belong at global scope, so this namespace closes and opens again below.
// A local file is read between a novel's title and its split rule, so each
// side of it has a record.
struct NovelFormatArgs {
  std::int64_t project_id = 0;
  std::string format;
};
struct PackageExportArgs {
  std::int64_t project_id = 0;
  std::optional<bool> include_media;  // absent: the media go with the work
};
struct NovelTitleArgs {
  std::string title;
};
struct NovelImportArgs {
  std::string rule;
  std::optional<std::string> genre;
  std::optional<std::string> custom;
};
struct NovelSplitArgs {
  std::string rule;
  std::optional<std::string> custom;
};

}  // namespace

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::NovelFormatArgs, field("project_id", &R::project_id), field("format", &R::format));
QN_RECORD_FIELDS(quarnelle::rpc::PackageExportArgs, field("project_id", &R::project_id),
                 field("include_media", &R::include_media));
QN_RECORD_FIELDS(quarnelle::rpc::NovelTitleArgs, field("title", &R::title));
QN_RECORD_FIELDS(quarnelle::rpc::NovelImportArgs, field("rule", &R::rule), field("genre", &R::genre),
                 field("custom", &R::custom));
QN_RECORD_FIELDS(quarnelle::rpc::NovelSplitArgs, field("rule", &R::rule), field("custom", &R::custom));

namespace quarnelle::rpc {

namespace {

constexpr std::uint64_t kNovelLimit = 64ull * 1024 * 1024;

constexpr std::uint64_t kPackageLimit = 4ull * 1024 * 1024 * 1024;

RpcValue export_novel_tool(const ToolCall& call) {
  RPC_TRY(const auto novel, read_record_args<NovelFormatArgs>(call.args));
  const std::string& format = novel.format;
  if (format != "txt" && format != "md" && format != "zip")
    return rpc_fail(
        RpcError::error(fmt::format("format 只能是 txt / md / zip，收到「{}」", truncate_with_ellipsis(format))));
  RPC_TRY(auto dest, check_export_destination(call.args, call.handle.data_dir(), {format}));
  RPC_TRY(ExportOptions options, read_record_args<ExportOptions>(call.args));
  RPC_CHECK(app(export_novel(call.state, novel.project_id, format, dest.path, options)));
  return export_reply(call);
}

RpcValue export_project_package_tool(const ToolCall& call) {
  RPC_TRY(const auto package, read_record_args<PackageExportArgs>(call.args));
  RPC_TRY(auto dest, check_export_destination(call.args, call.handle.data_dir(), {"zip"}));
  RPC_CHECK(
      app(export_project_package(call.state, dest.data_dir, package.project_id, dest.path,
                                 package.include_media.value_or(true), format_local_now(LocalStampFormat::DateTime))));
  return export_reply(call);
}

RpcValue import_novel_tool(const ToolCall& call) {
  RPC_TRY(const auto [title], read_record_args<NovelTitleArgs>(call.args));
  RPC_TRY(auto path, read_local_file_arg(call.args, "path", {"txt", "md"}, kNovelLimit));
  RPC_TRY(const auto split, read_record_args<NovelImportArgs>(call.args));
  RPC_TRY(auto project_id, app(import_novel(call.state, title, split.genre, path, split.rule, split.custom)));
  return nlohmann::ordered_json{{"projectId", project_id}};
}

RpcValue import_split_preview_tool(const ToolCall& call) {
  RPC_TRY(auto path, read_local_file_arg(call.args, "path", {"txt", "md"}, kNovelLimit));
  RPC_TRY(const auto split, read_record_args<NovelSplitArgs>(call.args));
  return reply_of(preview_novel_split(path, split.rule, split.custom));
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
