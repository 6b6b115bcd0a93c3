#include "rpc/scope_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "services/products/product_works.h"
#include "services/projects/not_found.h"
#include "services/projects/record_owners.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle::rpc {

namespace {

using ProjectList = std::vector<std::int64_t>;
// None: the object does not exist.
using Resolution = std::optional<ProjectList>;

const RpcError& object_denial() {
  static const RpcError denial = scope_denial("无权访问此对象（对象不存在时同样拒绝）");
  return denial;
}

// The JSON type received, as the type refusal names it.
const char* received_type(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "布尔";
  if (value.is_number()) return "非整数的数字";
  if (value.is_string()) return "字符串";
  if (value.is_array()) return "数组";
  return "对象";
}

RpcError type_denial(std::string_view key, const nlohmann::ordered_json& value) {
  return scope_denial(fmt::format("参数 {} 必须是整数 id（收到{}）", key, received_type(value)));
}

// Resolves objects to the works they belong to, each (kind, id) once per
// check.
class Resolver {
 public:
  explicit Resolver(database::Database& db) : db_(db) {}

  Result<Resolution> resolve(EntityKind kind, std::int64_t id) {
    if (kind == EntityKind::ProductWrite) kind = EntityKind::ProductRead;
    auto key = std::make_pair(kind, id);
    if (auto found = memo_.find(key); found != memo_.end()) return found->second;
    QN_TRY(Resolution resolved, lookup(kind, id));
    memo_.emplace(key, resolved);
    return resolved;
  }

 private:
  using WorkOf = Result<std::optional<std::int64_t>> (*)(database::Database&, std::int64_t);

  // The lookup of a kind of record that names its work itself.
  static WorkOf own_work(EntityKind kind) {
    switch (kind) {
      case EntityKind::Chapter: return live_chapter_work;
      case EntityKind::Character: return live_character_work;
      case EntityKind::Worldbuilding: return live_worldbuilding_work;
      case EntityKind::Timeline: return live_timeline_work;
      default: return nullptr;
    }
  }

  Result<Resolution> lookup(EntityKind kind, std::int64_t id) {
    if (const WorkOf work_of = own_work(kind)) {
      QN_TRY(auto work, work_of(db_, id));
      if (!work) return Resolution{};
      return Resolution{ProjectList{*work}};
    }
    switch (kind) {
      case EntityKind::Project: {
        QN_TRY(bool live, live_project_exists(db_, id));
        if (!live) return Resolution{};
        return Resolution{ProjectList{id}};
      }
      case EntityKind::Shot: {
        QN_TRY(auto place, live_shot_place(db_, id));
        if (!place) return Resolution{};
        ProjectList projects{place->project_id};
        QN_TRY(Resolution chapter, resolve(EntityKind::Chapter, place->chapter_id));
        if (chapter) {
          for (std::int64_t project : *chapter)
            if (std::find(projects.begin(), projects.end(), project) == projects.end()) projects.push_back(project);
        }
        return Resolution{std::move(projects)};
      }
      case EntityKind::ChapterVersion: {
        QN_TRY(auto chapter, chapter_version_chapter(db_, id));
        if (!chapter) return Resolution{};
        return resolve(EntityKind::Chapter, *chapter);
      }
      case EntityKind::ShotImage: {
        QN_TRY(auto shot, live_shot_image_shot(db_, id));
        if (!shot) return Resolution{};
        return resolve(EntityKind::Shot, *shot);
      }
      case EntityKind::SellingPoint: {
        QN_TRY(auto product, live_point_product(db_, id));
        if (!product) return Resolution{};
        return resolve(EntityKind::ProductWrite, *product);
      }
      case EntityKind::ProductRead:
      case EntityKind::ProductWrite: return live_product_works(db_, id);
      default: break;
    }
    return Resolution{ProjectList{}};
  }

  database::Database& db_;
  std::map<std::pair<EntityKind, std::int64_t>, Resolution> memo_;
};

RpcStatus check_object_in_scope(Resolver& resolver, const RpcCaller& caller, EntityKind kind, std::int64_t id) {
  if (kind == EntityKind::Provider) return {};
  if (kind == EntityKind::Project && !project_scope_allows(caller, id)) return rpc_fail(object_denial());
  auto resolved = resolver.resolve(kind, id);
  if (!resolved) return rpc_fail(RpcError::error(display_app_error(resolved.error())));
  if (!*resolved) return rpc_fail(object_denial());
  const ProjectList& projects = **resolved;
  auto in_scope = [&](std::int64_t project) { return project_scope_allows(caller, project); };
  bool allowed = false;
  switch (kind) {
    case EntityKind::ProductRead: allowed = std::any_of(projects.begin(), projects.end(), in_scope); break;
    case EntityKind::ProductWrite:
    case EntityKind::SellingPoint:
      allowed = !projects.empty() && std::all_of(projects.begin(), projects.end(), in_scope);
      break;
    default: allowed = std::all_of(projects.begin(), projects.end(), in_scope);
  }
  if (!allowed) return rpc_fail(object_denial());
  return {};
}

// The forbidden argument counts as given when it is not null and, as a
// string, still holds something after trimming blanks, quotes and blanks.
bool forbidden_arg_present(const nlohmann::ordered_json* value) {
  if (!value || value->is_null()) return false;
  if (!value->is_string()) return true;
  std::string_view text = trim_unicode_whitespace(value->get_ref<const std::string&>());
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return !trim_unicode_whitespace(text).empty();
}

}  // namespace

RpcError scope_denial(std::string_view reason) {
  return RpcError::denied(fmt::format("该令牌限定了作品范围，{}", reason));
}

bool project_scope_allows(const RpcCaller& caller, std::int64_t project_id) {
  if (!caller.project_scoped()) return true;
  return caller.scope->contains(project_id);
}

bool args_id_in_scope(const RpcCaller& caller, const nlohmann::ordered_json& object) {
  if (!object.is_object()) return false;
  auto found = object.find("id");
  if (found == object.end()) return false;
  auto id = json_i64(*found);
  return id && project_scope_allows(caller, *id);
}

RpcStatus check_scoped_args(database::Database& db, const Args& args, const RpcCaller& caller,
                            const std::vector<ScopedArg>& scoped) {
  Resolver resolver(db);
  for (const ScopedArg& arg : scoped) {
    const Args* value = find_arg(args, arg.key);
    if (!value || value->is_null()) continue;
    std::vector<std::int64_t> ids;
    switch (arg.shape) {
      case ArgShape::SingleId: {
        auto id = json_i64(*value);
        if (!id) return rpc_fail(type_denial(arg.key, *value));
        ids.push_back(*id);
        break;
      }
      case ArgShape::IdList: {
        if (!value->is_array()) return rpc_fail(type_denial(arg.key, *value));
        for (const auto& element : *value) {
          auto id = json_i64(element);
          if (!id) return rpc_fail(type_denial(arg.key, element));
          ids.push_back(*id);
        }
        break;
      }
      case ArgShape::ObjectList: {
        if (!value->is_array()) return rpc_fail(type_denial(arg.key, *value));
        for (const auto& element : *value) {
          if (!element.is_object()) continue;
          auto field = element.find(arg.field);
          if (field == element.end() || field->is_null()) continue;
          auto id = json_i64(*field);
          if (!id) return rpc_fail(type_denial(arg.field, *field));
          ids.push_back(*id);
        }
        break;
      }
    }
    for (std::int64_t id : ids) {
      auto checked = check_object_in_scope(resolver, caller, arg.kind, id);
      if (!checked) return checked;
    }
  }
  return {};
}

RpcStatus check_media_path_in_scope(database::Database& db, const RpcCaller& caller, std::string_view rel_path) {
  if (!caller.project_scoped()) return {};
  const std::optional<MediaPathOwner> owner = media_path_owner(rel_path);
  if (!owner) return rpc_fail(object_denial());
  Resolver resolver(db);
  const EntityKind kind = owner->kind == MediaPathOwner::Kind::Work ? EntityKind::Project : EntityKind::Character;
  return check_object_in_scope(resolver, caller, kind, owner->id);
}

RpcStatus check_scope_rule(database::Database& db, const Args& args, const RpcCaller& caller, const RpcTool* tool,
                           std::string_view tool_name) {
  if (!caller.project_scoped()) return {};
  if (!tool) return rpc_fail(scope_denial(fmt::format("工具「{}」未在范围表登记，默认拒绝", tool_name)));
  switch (tool->rule) {
    case ScopeRule::None:
    case ScopeRule::ListProjectsFilter:
    case ScopeRule::ListProductsFilter: return {};
    case ScopeRule::Refused: return rpc_fail(scope_denial(fmt::format("不能调用「{}」：{}", tool_name, tool->reason)));
    case ScopeRule::ForbiddenArg:
      if (forbidden_arg_present(find_arg(args, tool->key)))
        return rpc_fail(scope_denial(fmt::format("「{}」不能带 {}：{}", tool_name, tool->key, tool->reason)));
      return {};
    case ScopeRule::MustCarryArg: {
      const Args* value = find_arg(args, tool->key);
      if (!value || value->is_null())
        return rpc_fail(scope_denial(fmt::format("「{}」必须带 {}：{}", tool_name, tool->key, tool->reason)));
      return check_scoped_args(db, args, caller, tool->scoped);
    }
    case ScopeRule::ScopedIds: return check_scoped_args(db, args, caller, tool->scoped);
  }
  return {};
}

RpcStatus check_read_only(const RpcCaller& caller, const RpcTool& tool) {
  if (!caller.read_only) return {};
  switch (tool.category) {
    case ToolCategory::Read: return {};
    case ToolCategory::Write:
    case ToolCategory::Export:
      return rpc_fail(RpcError::denied(fmt::format("当前 token 为只读，无权执行写操作「{}」", tool.name)));
    case ToolCategory::Ai:
      return rpc_fail(RpcError::denied(fmt::format("只读 token 无权调用 AI 工具「{}」", tool.name)));
    case ToolCategory::Media:
      return rpc_fail(RpcError::denied(fmt::format("只读 token 无权调用媒体生成工具「{}」", tool.name)));
  }
  return {};
}

RpcStatus require_live_project(database::Database& db, std::int64_t project_id) {
  auto live = live_project_exists(db, project_id);
  if (!live) return rpc_fail(to_rpc_error(live.error()));
  if (!*live) return rpc_fail(RpcError::not_found(work_not_found_text(project_id)));
  return {};
}

}  // namespace quarnelle::rpc
