// Tools over the product catalogue: list and read products, and create or
// update one with its selling points in one call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "rpc/record_args.h"
#include "rpc/scope_check.h"
#include "rpc/tools/tool_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/products/point_input.h"
#include "services/products/product_catalogue.h"
#include "services/products/product_input.h"
#include "services/products/product_upsert.h"
#include "services/products/product_works.h"
#include "shared/json_decode/decode_errors.h"
#include "shared/json_decode/value_decoders.h"
#include "shared/record_fields.h"
#include "shared/text_case.h"

namespace quarnelle::rpc {

namespace {

struct ProductArgs {
  std::int64_t product_id = 0;
};

// The product upsert_product updates; none makes a new one. The product's
// fields and points are decoded from the other arguments, with their own
// answers.
struct UpsertTargetArgs {
  std::optional<std::int64_t> product_id;
};

}  // namespace

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::ProductArgs, field("product_id", &R::product_id));
QN_RECORD_FIELDS(quarnelle::rpc::UpsertTargetArgs, field("product_id", &R::product_id));

namespace quarnelle::rpc {

namespace {

// Like RPC_TRY over a service result, through a named local (g++ 12 warns of
// a maybe-uninitialised value when such results are moved out of temporaries).
#define SERVICE_TRY(name, expr) \
  auto name = (expr);           \
  if (!name) return rpc_fail(to_rpc_error(name.error()))

RpcValue list_products_tool(const ToolCall& call) {
  RPC_TRY(const auto [search], read_record_args<SearchArgs>(call.args));
  if (!call.caller.project_scoped()) return reply_of(query_products(call.state.db, search));
  // A caller bound to works sees the products those works bind.
  return reply_of(query_products_bound_to(call.state.db, search,
                                          [&](std::int64_t work) { return project_scope_allows(call.caller, work); }));
}

RpcValue get_product_tool(const ToolCall& call) {
  RPC_TRY(const auto [product_id], read_record_args<ProductArgs>(call.args));
  return reply_of(get_product_detail(call.state, product_id));
}

// ---- upsert_product --------------------------------------------------------

template <class T>
DecodeResult<std::optional<T>> optional_member(const Args& value) {
  if (value.is_null()) return std::optional<T>{};
  auto decoded = decode_json_value<T>(value);
  if (!decoded) return std::unexpected(decoded.error());
  return std::optional<T>{std::move(*decoded)};
}

// A list of records (specs, points): null is absent, anything but an array is
// "a sequence" as the tool has always answered, each item through `decode`.
template <class Item, class Decode>
DecodeResult<std::optional<std::vector<Item>>> record_list_member(const Args& value, Decode&& decode) {
  if (value.is_null()) return std::optional<std::vector<Item>>{};
  if (!value.is_array()) return std::unexpected(invalid_type_detail(value, "a sequence"));
  std::vector<Item> items;
  for (const auto& element : value) {
    DecodeResult<Item> item = decode(element);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return std::optional<std::vector<Item>>{std::move(items)};
}

DecodeResult<ProductUpsertPoint> decode_point(const Args& value) {
  if (!value.is_object()) return std::unexpected(invalid_type_detail(value, "struct UpsertPointArgs"));
  ProductUpsertPoint point;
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

// One member of the product's fields, by its RPC name (the camelCase of its
// field name); null leaves it absent. Answers whether `key` names a field.
template <class Field>
bool read_product_member(const Field& field, std::string_view key, const Args& member, ProductUpsert& out,
                         std::string& why) {
  if (key != (field.rpc_key.empty() ? camel_case(field.key) : std::string(field.rpc_key))) return false;
  using Member = typename Field::Member;
  if constexpr (std::is_same_v<Member, std::string>) {  // the name: absent on an update keeps the stored one
    auto decoded = optional_member<std::string>(member);
    if (!decoded) why = decoded.error();
    else if (*decoded) {
      field.of(out.product) = **decoded;
      out.has_name = true;
    }
  } else if constexpr (std::is_same_v<Member, std::optional<std::vector<ProductSpec>>>) {
    auto decoded = record_list_member<ProductSpec>(member, decode_json_value<ProductSpec>);
    if (!decoded) why = decoded.error();
    else if (*decoded) field.of(out.product) = std::move(*decoded);
  } else {
    auto decoded = optional_member<typename Member::value_type>(member);
    if (!decoded) why = decoded.error();
    else field.of(out.product) = std::move(*decoded);
  }
  return true;
}

// The arguments in document order: the product's fields by their RPC names,
// then `points`; any other member is refused.
DecodeResult<ProductUpsert> decode_upsert(const Args& object) {
  ProductUpsert out;
  for (const auto& [key, member] : object.items()) {
    std::string why;
    const bool product_field = !all_fields<ProductInput>(
        [&](const auto& field) { return !read_product_member(field, key, member, out, why); });
    if (!product_field) {
      if (key == "points") {
        auto points = record_list_member<ProductUpsertPoint>(member, decode_point);
        if (!points) why = points.error();
        else if (*points) out.points = std::move(**points);
      } else {
        why = fmt::format("unknown field `{}`", key);
      }
    }
    if (!why.empty()) return std::unexpected(why);
  }
  return out;
}

RpcValue upsert_product_tool(const ToolCall& call) {
  RPC_TRY(const auto [product_id], read_record_args<UpsertTargetArgs>(call.args));
  if (!call.args.is_object()) return rpc_fail(RpcError::error("参数必须是 JSON 对象"));
  Args rest = call.args;
  rest.erase("productId");
  auto decoded = decode_upsert(rest);
  if (!decoded) return rpc_fail(RpcError::error(fmt::format("参数不合法：{}", decoded.error())));
  decoded->product_id = product_id;
  if (!decoded->has_name && !product_id) return rpc_fail(RpcError::error("新建商品必须提供 name"));
  return reply_of(upsert_product(call.state, *decoded));
}

}  // namespace

void register_product_tools(ToolRegistry& registry) {
  registry.add("list_products", list_products_tool);
  registry.add("get_product", get_product_tool);
  registry.add("upsert_product", upsert_product_tool);
}

}  // namespace quarnelle::rpc
