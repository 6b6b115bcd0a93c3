#include "rpc/scope_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "database/statement.h"
#include "services/projects/not_found.h"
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

// One query of at most one row under the lock; its first `columns` integers.
Result<std::optional<std::vector<std::int64_t>>> query_ints(database::Database& db, std::string_view sql,
                                                            std::int64_t id, int columns) {
  return db.with_lock([&](database::Connection& c) -> Result<std::optional<std::vector<std::int64_t>>> {
    QN_TRY(database::Statement statement, c.prepare(sql));
    QN_CHECK(statement.bind(1, id));
    QN_TRY(bool found, statement.step());
    if (!found) return std::optional<std::vector<std::int64_t>>{};
    std::vector<std::int64_t> values;
    for (int i = 0; i < columns; ++i) values.push_back(statement.column_int64(i));
    return std::optional<std::vector<std::int64_t>>{std::move(values)};
  });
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
  Result<Resolution> single(std::string_view sql, std::int64_t id) {
    QN_TRY(auto row, query_ints(db_, sql, id, 1));
    if (!row) return Resolution{};
    return Resolution{ProjectList{row->front()}};
  }

  Result<Resolution> lookup(EntityKind kind, std::int64_t id) {
    switch (kind) {
      case EntityKind::Project: {
        QN_TRY(auto row, query_ints(db_, "SELECT 1 FROM project WHERE id = ?1 AND deleted_at IS NULL", id, 1));
        if (!row) return Resolution{};
        return Resolution{ProjectList{id}};
      }
      case EntityKind::Chapter:
        return single("SELECT project_id FROM chapter WHERE id = ?1 AND deleted_at IS NULL", id);
      case EntityKind::Shot: {
        QN_TRY(auto row, query_ints(db_,
                                    "SELECT project_id, chapter_id FROM storyboard_shot WHERE id = ?1 AND "
                                    "deleted_at IS NULL",
                                    id, 2));
        if (!row) return Resolution{};
        ProjectList projects{(*row)[0]};
        QN_TRY(Resolution chapter, resolve(EntityKind::Chapter, (*row)[1]));
        if (chapter) {
          for (std::int64_t project : *chapter)
            if (std::find(projects.begin(), projects.end(), project) == projects.end()) projects.push_back(project);
        }
        return Resolution{std::move(projects)};
      }
      case EntityKind::Character:
        return single("SELECT project_id FROM character WHERE id = ?1 AND deleted_at IS NULL", id);
      case EntityKind::Worldbuilding:
        return single("SELECT project_id FROM worldbuilding WHERE id = ?1 AND deleted_at IS NULL", id);
      case EntityKind::Timeline:
        return single("SELECT project_id FROM timeline WHERE id = ?1 AND deleted_at IS NULL", id);
      case EntityKind::ChapterVersion: {
        QN_TRY(auto row, query_ints(db_, "SELECT chapter_id FROM chapter_version WHERE id = ?1", id, 1));
        if (!row) return Resolution{};
        return resolve(EntityKind::Chapter, row->front());
      }
      case EntityKind::ShotImage: {
        QN_TRY(auto row, query_ints(db_, "SELECT shot_id FROM shot_image WHERE id = ?1 AND deleted_at IS NULL", id, 1));
        if (!row) return Resolution{};
        return resolve(EntityKind::Shot, row->front());
      }
      case EntityKind::SellingPoint: {
        QN_TRY(auto row,
               query_ints(db_, "SELECT product_id FROM product_point WHERE id = ?1 AND deleted_at IS NULL", id, 1));
        if (!row) return Resolution{};
        return resolve(EntityKind::ProductWrite, row->front());
      }
      case EntityKind::ProductRead:
      case EntityKind::ProductWrite: {
        QN_TRY(auto count, query_ints(db_, "SELECT COUNT(*) FROM product WHERE id = ?1 AND deleted_at IS NULL", id, 1));
        if (!count || count->front() == 0) return Resolution{};
        return db_.with_lock([id](database::Connection& c) -> Result<Resolution> {
          QN_TRY(database::Statement statement,
                 c.prepare("SELECT id FROM project WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY id"));
          QN_CHECK(statement.bind(1, id));
          ProjectList projects;
          while (true) {
            QN_TRY(bool has_row, statement.step());
            if (!has_row) break;
            projects.push_back(statement.column_int64(0));
          }
          return Resolution{std::move(projects)};
        });
      }
      case EntityKind::Provider: break;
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
  auto row = query_ints(db, "SELECT 1 FROM project WHERE id = ?1 AND deleted_at IS NULL", project_id, 1);
  if (!row) return rpc_fail(to_rpc_error(row.error()));
  if (!*row) return rpc_fail(RpcError::not_found(work_not_found_text(project_id)));
  return {};
}

}  // namespace quarnelle::rpc
