// Tools over the product catalogue: list and read products, and create or
// update one with its selling points in one call.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/statement.h"
#include "database/transaction.h"
#include "rpc/scope_check.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/products/not_found.h"
#include "services/products/point_input.h"
#include "services/products/product_catalogue.h"
#include "services/products/product_input.h"
#include "services/products/product_queries.h"
#include "services/products/selling_points.h"
#include "shared/json_decode/decode_errors.h"
#include "shared/json_decode/value_decoders.h"

namespace quarnelle::rpc {

namespace {

constexpr std::size_t kMaxPoints = 100;

// Like RPC_TRY over a service result, through a named local (g++ 12 warns of
// a maybe-uninitialised value when such results are moved out of temporaries).
#define SERVICE_TRY(name, expr) \
  auto name = (expr);           \
  if (!name) return rpc_fail(to_rpc_error(name.error()))

RpcValue list_products_tool(const ToolCall& call) {
  RPC_TRY(auto search, opt_str_arg(call.args, "search"));
  SERVICE_TRY(found, query_products(call.state.db, search));
  std::vector<Product>& products = *found;
  if (call.caller.project_scoped()) {
    SERVICE_TRY(bound, call.state.db.with_lock([&](database::Connection& c) -> Result<std::set<std::int64_t>> {
      QN_TRY(database::Statement statement,
             c.prepare("SELECT pr.id, p.id FROM project p JOIN product pr ON pr.id = p.product_id              "
                       "WHERE p.deleted_at IS NULL AND pr.deleted_at IS NULL"));
      std::set<std::int64_t> allowed;
      while (true) {
        QN_TRY(bool row, statement.step());
        if (!row) break;
        if (project_scope_allows(call.caller, statement.column_int64(1))) allowed.insert(statement.column_int64(0));
      }
      return allowed;
    }));
    std::erase_if(products, [&](const Product& product) { return !bound->contains(product.id); });
  }
  return to_reply(products);
}

RpcValue get_product_tool(const ToolCall& call) {
  RPC_TRY(auto product_id, require_i64_arg(call.args, "productId"));
  return reply_of(get_product_detail(call.state, product_id));
}

// ---- upsert_product --------------------------------------------------------

struct UpsertPoint {
  std::optional<std::int64_t> id;
  ProductPointInput input;
};

struct UpsertArgs {
  ProductInput product;
  bool has_name = false;
  std::vector<UpsertPoint> points;
};

template <class T>
DecodeResult<std::optional<T>> optional_member(const Args& value) {
  if (value.is_null()) return std::optional<T>{};
  auto decoded = decode_json_value<T>(value);
  if (!decoded) return std::unexpected(decoded.error());
  return std::optional<T>{std::move(*decoded)};
}

DecodeResult<UpsertPoint> decode_point(const Args& value) {
  if (!value.is_object()) return std::unexpected(invalid_type_detail(value, "struct UpsertPointArgs"));
  UpsertPoint point;
  bool has_text = false;
  for (const auto& [key, member] : value.items()) {
    DecodeResult<void> ok;
    auto assign = [&](auto& out, auto decoded) -> bool {
      if (!decoded) {
        ok = std::unexpected(decoded.error());
        return false;
      }
      out = std::move(*decoded);
      return true;
    };
    if (key == "id") {
      if (!assign(point.id, optional_member<std::int64_t>(member))) return std::unexpected(ok.error());
    } else if (key == "text") {
      auto text = decode_json_value<std::string>(member);
      if (!text) return std::unexpected(text.error());
      point.input.text = *text;
      has_text = true;
    } else if (key == "evidence") {
      if (!assign(point.input.evidence, optional_member<std::string>(member))) return std::unexpected(ok.error());
    } else if (key == "kind") {
      if (!assign(point.input.kind, optional_member<std::string>(member))) return std::unexpected(ok.error());
    } else if (key == "enabled") {
      if (!assign(point.input.enabled, optional_member<bool>(member))) return std::unexpected(ok.error());
    } else if (key == "orderIndex") {
      if (!assign(point.input.order_index, optional_member<std::int64_t>(member))) return std::unexpected(ok.error());
    } else {
      return std::unexpected(fmt::format(
          "unknown field `{}`, expected one of `id`, `text`, `evidence`, `kind`, `enabled`, `orderIndex`", key));
    }
  }
  if (!has_text) return std::unexpected(std::string("missing field `text`"));
  return point;
}

DecodeResult<UpsertArgs> decode_upsert(const Args& object) {
  UpsertArgs out;
  for (const auto& [key, member] : object.items()) {
    std::string why;
    auto text = [&](std::optional<std::string>& field) {
      auto decoded = optional_member<std::string>(member);
      if (!decoded) why = decoded.error();
      else field = *decoded;
    };
    auto list = [&](std::optional<std::vector<std::string>>& field) {
      auto decoded = optional_member<std::vector<std::string>>(member);
      if (!decoded) why = decoded.error();
      else field = *decoded;
    };
    ProductInput& p = out.product;
    if (key == "name") {
      std::optional<std::string> name;
      text(name);
      if (name) {
        p.name = *name;
        out.has_name = true;
      }
    } else if (key == "brand") text(p.brand);
    else if (key == "category") text(p.category);
    else if (key == "riskLevel") text(p.risk_level);
    else if (key == "priceText") text(p.price_text);
    else if (key == "tone") text(p.tone);
    else if (key == "linkText") text(p.link_text);
    else if (key == "licenseNote") text(p.license_note);
    else if (key == "voiceId") text(p.voice_id);
    else if (key == "voiceStyle") text(p.voice_style);
    else if (key == "forbiddenWords") list(p.forbidden_words);
    else if (key == "titleCandidates") list(p.title_candidates);
    else if (key == "hashtags") list(p.hashtags);
    else if (key == "specs") {
      if (!member.is_null()) {
        if (!member.is_array()) {
          why = invalid_type_detail(member, "a sequence");
        } else {
          std::vector<ProductSpec> specs;
          for (const auto& element : member) {
            auto spec = decode_json_value<ProductSpec>(element);
            if (!spec) {
              why = spec.error();
              break;
            }
            specs.push_back(*spec);
          }
          if (why.empty()) p.specs = std::move(specs);
        }
      }
    } else if (key == "points") {
      if (!member.is_null()) {
        if (!member.is_array()) {
          why = invalid_type_detail(member, "a sequence");
        } else {
          for (const auto& element : member) {
            auto point = decode_point(element);
            if (!point) {
              why = point.error();
              break;
            }
            out.points.push_back(std::move(*point));
          }
        }
      }
    } else {
      why = fmt::format("unknown field `{}`", key);
    }
    if (!why.empty()) return std::unexpected(why);
  }
  return out;
}

// The points list breaking a rule of the catalogue is invalid input, answered
// as the services answer their own checks.
RpcError invalid_points(std::string message) { return to_rpc_error(AppError::invalid_input(std::move(message))); }

struct PlannedPoint {
  std::optional<std::int64_t> target;
  ProductPointInput input;
  std::string key;
  bool changed = false;
};

RpcValue upsert_product_tool(const ToolCall& call) {
  RPC_TRY(auto product_id, opt_i64_arg(call.args, "productId"));
  if (!call.args.is_object()) return rpc_fail(RpcError::error("参数必须是 JSON 对象"));
  Args rest = call.args;
  rest.erase("productId");
  auto decoded = decode_upsert(rest);
  if (!decoded) return rpc_fail(RpcError::error(fmt::format("参数不合法：{}", decoded.error())));
  UpsertArgs& request = *decoded;
  if (!request.has_name && !product_id) return rpc_fail(RpcError::error("新建商品必须提供 name"));

  auto write_lock = lock_product_writes(call.state);
  database::Database& db = call.state.db;
  auto not_found = [](std::int64_t id) { return to_rpc_error(AppError::not_found(product_not_found_text(id))); };

  ProductInput input = request.product;
  if (product_id && !request.has_name) {
    SERVICE_TRY(stored, db.with_lock(load_product_row, *product_id));
    if (!*stored) return rpc_fail(not_found(*product_id));
    input.name = (*stored)->name;
  }
  input = sanitize_product_input(input);
  RPC_CHECK(app(validate_product_input(input)));

  std::vector<ProductPoint> existing;
  if (product_id) {
    SERVICE_TRY(detail, get_product_detail(call.state, *product_id));
    existing = std::move(detail->points);
  } else {
    RPC_CHECK(app(ensure_product_capacity(db, 1)));
  }

  std::vector<PlannedPoint> plan;
  std::set<std::int64_t> targeted;
  std::size_t new_points = 0;
  for (std::size_t index = 0; index < request.points.size(); ++index) {
    PlannedPoint entry;
    entry.input = sanitize_point_input(request.points[index].input);
    RPC_CHECK(app(validate_point_input(entry.input)));
    entry.key = point_dedupe_key(entry.input.text);
    if (auto id = request.points[index].id) {
      auto found = std::find_if(existing.begin(), existing.end(), [&](const ProductPoint& p) { return p.id == *id; });
      if (found == existing.end())
        return rpc_fail(invalid_points(fmt::format("points[{}]：卖点 {} 不属于该商品（或已删除）", index, *id)));
      entry.target = *id;
      entry.changed = entry.key != point_dedupe_key(found->text);
    } else {
      auto twin = std::find_if(existing.begin(), existing.end(),
                               [&](const ProductPoint& p) { return point_dedupe_key(p.text) == entry.key; });
      if (twin != existing.end()) entry.target = twin->id;
      else entry.changed = true;
    }
    for (const PlannedPoint& earlier : plan)
      if (earlier.key == entry.key && (earlier.changed || entry.changed))
        return rpc_fail(invalid_points(fmt::format("points[{}]：请求里有重复的卖点「{}」", index, entry.input.text)));
    if (entry.target) {
      if (!targeted.insert(*entry.target).second)
        return rpc_fail(invalid_points(fmt::format("points[{}]：请求里有两条指向同一个卖点 {}", index, *entry.target)));
    } else {
      ++new_points;
    }
    plan.push_back(std::move(entry));
  }
  for (const PlannedPoint& entry : plan) {
    if (!entry.changed) continue;
    for (const ProductPoint& point : existing)
      if (!targeted.contains(point.id) && point_dedupe_key(point.text) == entry.key)
        return rpc_fail(invalid_points(fmt::format("已有相同的卖点「{}」", entry.input.text)));
  }
  if (existing.size() + new_points > kMaxPoints)
    return rpc_fail(invalid_points(fmt::format("该商品已有 {} 条卖点，再新增 {} 条将超过上限 {}（最多还能新增 {} 条）",
                                               existing.size(), new_points, kMaxPoints,
                                               existing.size() >= kMaxPoints ? 0 : kMaxPoints - existing.size())));

  SERVICE_TRY(saved_id, db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
    QN_TRY(database::Transaction transaction,
           database::Transaction::begin(c, database::TransactionBehavior::Immediate));
    std::int64_t id = 0;
    if (product_id) {
      QN_TRY(bool changed, update_product_row(c, *product_id, input));
      if (!changed) return fail(AppError::not_found(product_not_found_text(*product_id)));
      id = *product_id;
    } else {
      QN_TRY(id, insert_product(c, input));
    }
    for (const PlannedPoint& entry : plan) {
      if (!entry.target) {
        QN_CHECK(insert_product_point(c, id, entry.input));
        continue;
      }
      QN_TRY(database::Statement count,
             c.prepare("SELECT COUNT(*) FROM product_point WHERE id = ?1 AND product_id = ?2 AND deleted_at IS NULL"));
      QN_CHECK(count.bind_all(*entry.target, id));
      QN_TRY(bool row, count.step());
      const bool owned = row && count.column_int64(0) == 1;
      bool changed = false;
      if (owned) {
        QN_TRY(changed, update_product_point_row(c, *entry.target, entry.input));
      }
      if (!owned || !changed)
        return fail(AppError::not_found(fmt::format("卖点 '{}' 不属于商品 {}", *entry.target, id)));
    }
    QN_CHECK(transaction.commit());
    return id;
  }));
  return reply_of(get_product_detail(call.state, *saved_id));
}

}  // namespace

void register_product_tools(ToolRegistry& registry) {
  registry.add("list_products", list_products_tool);
  registry.add("get_product", get_product_tool);
  registry.add("upsert_product", upsert_product_tool);
}

}  // namespace quarnelle::rpc
