// Built only by the new-product-member probe (CMakeLists.txt), whose copies of
// the product headers add `warranty_note` to Product and to ProductInput: it
// checks that the copies are the headers this build reads, so the probe's
// other files are built with the new member and not without it.

#include <string_view>

#include "database/record_write.h"
#include "services/products/product_input.h"
#include "services/products/product_records.h"
#include "shared/record_fields.h"

namespace {

template <class R>
constexpr bool stored_field_named(std::string_view key) {
  return !quarnelle::all_fields<R>([&](const auto& field) { return !(field.key == key && field.in_row); });
}

template <class R>
constexpr bool field_named(std::string_view key) {
  return !quarnelle::all_fields<R>([&](const auto& field) { return field.key != key; });
}

static_assert(stored_field_named<quarnelle::Product>("warranty_note"), "the probe's Product has the new member");
static_assert(field_named<quarnelle::ProductInput>("warranty_note"), "the probe's ProductInput has the new member");
static_assert(quarnelle::database::writes_every_column<quarnelle::ProductInput, quarnelle::Product>());

}  // namespace
