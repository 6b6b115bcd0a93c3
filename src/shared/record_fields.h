#pragma once
// A record's fields, written once beside the record. Its JSON value form, its
// JSON text form, its strict reader (record_fields_reader.h), the RPC tools'
// flat camelCase arguments (rpc/record_args.h), its row mapper
// (database/record_row.h), the package manifest reader and the front end's
// TypeScript record types are all derived from the table, declared at global
// scope after the record:
//
//   QN_RECORD_FIELDS(quarnelle::Chapter, field("id", &R::id), field("title", &R::title),
//                    field("cover_path", &R::cover_path),  // std::optional: written as null when absent
//                    field("product_id", &R::product_id).omitted_when_absent(),
//                    field("brand", &R::brand).defaulted());  // reading: absent keeps the default
//
// The record's name (in the strict reader's texts and the TypeScript types)
// is its type's own; QN_NAMED_RECORD_FIELDS(Type, "Name", ...) gives another.
// QN_ARRAY_RECORD_FIELDS(Type, ArrayForm::full or ::may_stop_early, ...) is
// for a record that the strict reader also takes as an array of its fields.
//
// Member order in the table is the order in which the forms write them, and
// the order of the array form of records that accept one.
//
// A field's presence when read:
//   required   absent fails with `missing field "{}"` (an std::optional member
//              reads as none in the strict reader; the manifest reader, which
//              reads stored files, wants every required key present)
//   defaulted  absent keeps the member's default
// A field's JSON writing:
//   always                written, an absent optional as null
//   omitted_when_absent   an absent optional is left out
//   omitted_when(f)       left out when f(value) answers true (omitted_when_empty)
//   never                 read but not written (an input-only member)
// A member the record does not hold, such as a fixed text that opens an
// answer or a member written in another form than the one it is kept in, is
// written at its place in the table from a function of the record:
//   written("disclaimer", +[](const R&) { return k_compliance_disclaimer; })
// Only the JSON forms and the front end's types see it; no reader takes it
// (a reader, row mapper or RPC reader of such a table does not compile).
// Its RPC argument name is the camelCase of its JSON name unless the table
// names another (`.rpc_name("...")`); `.not_an_rpc_argument()` leaves it out
// of the RPC arguments, as a member the RPC reader cannot read must be.
//
// A record read from a table row marks the fields it reads from the row
// (database/record_row.h): the row's columns are those fields in table order,
// and the SELECT list is written from them, so nothing numbers a column.
//   stored()                the column named as the field
//   computed(sql)           a column the query computes, selected as `sql AS key`
//   stored_as_text(parse)   a text column holding the value serialised (a JSON
//                           list, say), read back through `parse`
//
// Thread-safety: tables are constant data.

#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quarnelle {

enum class FieldPresence { required, defaulted };
// Whether the strict reader also takes the record as an array of its fields
// in table order: not at all, of every field, or stopping early (the fields
// past its end are absent).
enum class ArrayForm { refused, full, may_stop_early };
enum class FieldWriting { always, omitted_when_absent, never };

template <class R, class T>
struct FieldSpec {
  using Record = R;
  using Member = T;

  std::string_view key;
  T R::*member;
  FieldPresence presence = FieldPresence::required;
  FieldWriting writing = FieldWriting::always;
  std::string_view rpc_key{};  // empty: the camelCase of `key`
  bool rpc_argument = true;
  bool in_row = false;                                // read from a column of the record's row
  std::string_view column_sql{};                      // a computed column's expression; empty: the column named `key`
  bool (*omitted_if)(const T&) = nullptr;             // writing: left out when this answers true
  T (*from_text_column)(std::string_view) = nullptr;  // a column that holds the value serialised as text
  // Whether from_text_column is set, as a plain flag: g++ with UBSan does not
  // take a comparison of a function's address with null as a constant.
  bool text_column = false;

  constexpr FieldSpec defaulted() const {
    FieldSpec copy = *this;
    copy.presence = FieldPresence::defaulted;
    return copy;
  }
  constexpr FieldSpec omitted_when_absent() const {
    FieldSpec copy = *this;
    copy.writing = FieldWriting::omitted_when_absent;
    return copy;
  }
  // Writing: left out when `omit` answers true for its value.
  constexpr FieldSpec omitted_when(bool (*omit)(const T&)) const {
    FieldSpec copy = *this;
    copy.omitted_if = omit;
    return copy;
  }
  constexpr FieldSpec omitted_when_empty() const {
    return omitted_when([](const T& value) { return value.empty(); });
  }
  constexpr FieldSpec not_written() const {
    FieldSpec copy = *this;
    copy.writing = FieldWriting::never;
    return copy;
  }
  constexpr FieldSpec rpc_name(std::string_view name) const {
    FieldSpec copy = *this;
    copy.rpc_key = name;
    return copy;
  }
  // Read from the record's row: the column named `key`.
  constexpr FieldSpec stored() const {
    FieldSpec copy = *this;
    copy.in_row = true;
    return copy;
  }
  // Read from the record's row: a column the query computes with `sql`.
  constexpr FieldSpec computed(std::string_view sql) const {
    FieldSpec copy = stored();
    copy.column_sql = sql;
    return copy;
  }
  // Read from the record's row: a text column holding the value serialised
  // (a JSON list, say), read back through `parse`.
  constexpr FieldSpec stored_as_text(T (*parse)(std::string_view)) const {
    FieldSpec copy = stored();
    copy.from_text_column = parse;
    copy.text_column = true;
    return copy;
  }
  constexpr FieldSpec not_an_rpc_argument() const {
    FieldSpec copy = *this;
    copy.rpc_argument = false;
    return copy;
  }

  const T& of(const R& record) const { return record.*member; }
  T& of(R& record) const { return record.*member; }
};

template <class R, class T>
constexpr FieldSpec<R, T> field(std::string_view key, T R::*member) {
  return FieldSpec<R, T>{key, member};
}

// A member written from the record rather than held by it (see above).
template <class R, class V>
struct WrittenSpec {
  using Record = R;
  using Member = V;
  static constexpr FieldWriting writing = FieldWriting::always;

  std::string_view key;
  V (*value)(const R&);
};

template <class V, class R>
constexpr WrittenSpec<R, V> written(std::string_view key, V (*value)(const R&)) {
  return WrittenSpec<R, V>{key, value};
}

template <class Spec>
inline constexpr bool is_written_member = false;
template <class R, class V>
inline constexpr bool is_written_member<WrittenSpec<R, V>> = true;

// Specialised beside each record (QN_RECORD_FIELDS); the primary template
// has no table.
template <class R>
struct RecordFields;

// "Chapter" of "quarnelle::Chapter".
constexpr std::string_view unqualified_type_name(std::string_view qualified) {
  const auto colons = qualified.rfind("::");
  return colons == std::string_view::npos ? qualified : qualified.substr(colons + 2);
}

#define QN_RECORD_TABLE_(Type, Name, Form, ...)                \
  template <>                                                  \
  struct quarnelle::RecordFields<Type> {                       \
    using R = Type;                                            \
    static constexpr std::string_view name = Name;             \
    static constexpr ::quarnelle::ArrayForm array_form = Form; \
    static constexpr auto fields = std::tuple{__VA_ARGS__};    \
  }
#define QN_RECORD_FIELDS(Type, ...) \
  QN_RECORD_TABLE_(Type, ::quarnelle::unqualified_type_name(#Type), ::quarnelle::ArrayForm::refused, __VA_ARGS__)
#define QN_NAMED_RECORD_FIELDS(Type, Name, ...) \
  QN_RECORD_TABLE_(Type, Name, ::quarnelle::ArrayForm::refused, __VA_ARGS__)
#define QN_ARRAY_RECORD_FIELDS(Type, Form, ...) \
  QN_RECORD_TABLE_(Type, ::quarnelle::unqualified_type_name(#Type), Form, __VA_ARGS__)
#define QN_NAMED_ARRAY_RECORD_FIELDS(Type, Name, Form, ...) QN_RECORD_TABLE_(Type, Name, Form, __VA_ARGS__)

template <class R>
concept HasRecordFields = requires {
  { RecordFields<R>::name } -> std::convertible_to<std::string_view>;
  RecordFields<R>::fields;
};

template <class R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<R>::fields)>>;
}

// Calls visit(field) for each field of R, in table order.
template <HasRecordFields R, class Visit>
constexpr void for_each_field(Visit&& visit) {
  std::apply([&](const auto&... fields) { (visit(fields), ...); }, RecordFields<R>::fields);
}

// Calls visit(field) in table order until it answers false; answers whether
// every call answered true.
template <HasRecordFields R, class Visit>
constexpr bool all_fields(Visit&& visit) {
  return std::apply([&](const auto&... fields) { return (visit(fields) && ...); }, RecordFields<R>::fields);
}

// The field at `I` of R's table, as a constant: a reader branches on what the
// table says of it (`if constexpr (field_at<R, I>.in_row)`) and so can refuse
// at compile time a member type it cannot read.
template <HasRecordFields R, std::size_t I>
inline constexpr const auto& field_at = std::get<I>(RecordFields<R>::fields);

// Calls visit(std::integral_constant<std::size_t, I>{}) for each field's
// position I in table order until it answers false; answers whether every
// call answered true.
template <HasRecordFields R, class Visit>
constexpr bool all_field_positions(Visit&& visit) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (visit(std::integral_constant<std::size_t, I>{}) && ...);
  }
  (std::make_index_sequence<field_count<R>()>{});
}

template <class T>
struct is_optional_member : std::false_type {};
template <class T>
struct is_optional_member<std::optional<T>> : std::true_type {};

// Writes the record's members through `out`, which offers add(name, value)
// and add_if_present(name, optional): a JsonRecordWriter for the tree, a
// JsonTextWriter::Object for the text.
template <HasRecordFields R, class Members>
void write_record_fields(Members&& out, const R& record) {
  for_each_field<R>([&](const auto& field) {
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    if constexpr (is_written_member<std::remove_cvref_t<decltype(field)>>) {
      const Member value = field.value(record);
      out.add(field.key, value);
      return;
    } else {
      if (field.writing == FieldWriting::never) return;
      if (field.omitted_if != nullptr && field.omitted_if(field.of(record))) return;
      if constexpr (is_optional_member<Member>::value) {
        if (field.writing == FieldWriting::omitted_when_absent) {
          out.add_if_present(field.key, field.of(record));
          return;
        }
      }
      out.add(field.key, field.of(record));
    }
  });
}

// How many members write_record_fields writes at the most.
template <HasRecordFields R>
constexpr std::size_t written_field_count() {
  std::size_t count = 0;
  for_each_field<R>([&](const auto& field) { count += field.writing == FieldWriting::never ? 0 : 1; });
  return count;
}

}  // namespace quarnelle
