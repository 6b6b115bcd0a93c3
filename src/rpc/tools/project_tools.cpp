// Tools over works: list, read, create and edit them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "rpc/record_args.h"
#include "rpc/scope_check.h"
#include "rpc/tools/tool_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/projects/project_service.h"
#include "shared/ascii.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle::rpc {

namespace {

// Read after the other columns of an edit; the tool checks it and decides
// whether a blank one clears the cover.
struct CoverPathArgs {
  std::optional<std::string> cover_path;
};

}  // namespace

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::CoverPathArgs, field("cover_path", &R::cover_path));

namespace quarnelle::rpc {

namespace {

constexpr std::array<std::string_view, 6> kContentTypes = {"novel",  "science_video", "product",
                                                           "course", "kids",          "free"};

std::string joined_content_types() { return fmt::format("{}", fmt::join(kContentTypes, " / ")); }

const char* json_kind_word(const Args& value) {
  if (value.is_boolean()) return "布尔值";
  if (value.is_number()) return "数字";
  if (value.is_array()) return "数组";
  return "对象";
}

// The normalised content type, none when not given. Read by hand: a value of
// another type or an unknown one is answered with the accepted types.
RpcResult<std::optional<std::string>> read_content_type(const Args& args) {
  const Args* value = find_arg(args, "contentType");
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string())
    return rpc_fail(to_rpc_error(
        AppError::invalid_input(fmt::format("contentType 必须是字符串（收到{}），只能是 {}（不传 = novel）",
                                            json_kind_word(*value), joined_content_types()))));
  std::string trimmed(trim_unicode_whitespace(value->get_ref<const std::string&>()));
  std::string normalised = ascii_lower(trimmed);
  if (normalised.empty()) return std::optional<std::string>{};
  for (std::string_view known : kContentTypes)
    if (normalised == known) return std::optional<std::string>{normalised};
  return rpc_fail(to_rpc_error(AppError::invalid_input(fmt::format(
      "contentType「{}」无效，只能是 {}（不传 = novel）", truncate_with_ellipsis(trimmed), joined_content_types()))));
}

// A cover path that is given and not blank must name a media file of the
// application; the text as sent is kept.
RpcStatus check_cover_path(const std::optional<std::string>& cover_path) {
  if (!cover_path || is_blank(*cover_path) || is_allowed_media_path(*cover_path)) return {};
  return rpc_fail(RpcError::error(fmt::format(
      "coverPath 必须是应用媒体目录内的相对路径（如 project_covers/1_x.png），不接受绝对路径、UNC 或含 .. 的路径：{}",
      truncate_with_ellipsis(trim_unicode_whitespace(*cover_path)))));
}

RpcValue list_projects_tool(const ToolCall& call) {
  RPC_TRY(const auto [search], read_record_args<SearchArgs>(call.args));
  return reply_of(list_projects(call.state, search));
}

RpcValue get_project_tool(const ToolCall& call) {
  RPC_TRY(const auto [id], read_record_args<IdArgs>(call.args));
  return reply_of(get_project(call.state, id));
}

RpcValue create_project_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(auto content_type, read_content_type(args));
  const bool free = content_type == std::optional<std::string>("free");
  RPC_TRY(ProjectInput input, read_record_args<ProjectInput>(args));
  // The title is read by hand: only a free work may go without one, and the
  // answer to a missing one says so.
  if (free) {
    RPC_TRY(auto title, opt_str_arg(args, "title"));
    input.title = title.value_or("");
  } else {
    auto title = require_str_arg(args, "title");
    if (!title)
      return rpc_fail(
          RpcError::error("缺少参数 title（非空字符串；只有 contentType=free 可省略，自动命名为「自由创作 N」）"));
    input.title = *title;
  }
  RPC_CHECK(check_cover_path(input.cover_path));
  input.content_type = content_type;
  if (free) {
    RPC_TRY(auto created, app(create_free_project(call.state, input)));
    return nlohmann::ordered_json{{"id", created.project.id}, {"chapterId", created.chapter.id}};
  }
  return id_of(create_project(call.state, input));
}

// Writes only the columns the call gives, in one statement, so that what the
// window saves meanwhile is kept: the five columns of update_project, the
// style texts and the cover (a cover only when it names a media file of the
// application, and for a project-scoped token one of a work in its scope).
RpcValue update_project_tool(const ToolCall& call) {
  const Args& args = call.args;
  RPC_TRY(const auto [id], read_record_args<IdArgs>(args));
  RPC_TRY(ProjectEdit edit, read_record_args<ProjectEdit>(args));
  RPC_TRY(auto [cover_path], read_record_args<CoverPathArgs>(args));
  RPC_CHECK(check_cover_path(cover_path));
  if (cover_path && is_blank(*cover_path)) {
    edit.cover_path = std::optional<std::string>();
  } else if (cover_path) {
    RPC_CHECK(check_media_path_in_scope(call.state.db, call.caller, *cover_path));
    edit.cover_path = cover_path;
  }
  return ok_of(edit_project(call.state, id, edit));
}

}  // namespace

void register_project_tools(ToolRegistry& registry) {
  registry.add("list_projects", list_projects_tool);
  registry.add("get_project", get_project_tool);
  registry.add("create_project", create_project_tool);
  registry.add("update_project", update_project_tool);
}

}  // namespace quarnelle::rpc
