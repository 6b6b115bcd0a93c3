// The records the commands take as one of several variants told apart by
// `kind`: what each decodes to, and the texts of what it refuses, which the
// page shows as they are.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "services/ai/compliance_rewrite.h"
#include "services/compliance/compliance_scope.h"
#include "services/materials/material_records.h"
#include "shared/json_decode/value_decoders.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;
using compliance::ComplianceScope;
using compliance::ScopeKind;

// What a decoded value or its refusal reads as, one line.
std::string outcome(const DecodeResult<ComplianceScope>& scope) {
  if (!scope) return "error: " + scope.error();
  auto text = [](const std::optional<std::int64_t>& id) { return id ? std::to_string(*id) : std::string("none"); };
  return "kind " + std::to_string(static_cast<int>(scope->kind)) + " id " + std::to_string(scope->id) + " project " +
         text(scope->project_id) + " product " + text(scope->product_id) + " text " + scope->text;
}

std::string outcome(const DecodeResult<MaterialScope>& scope) {
  if (!scope) return "error: " + scope.error();
  return "kind " + std::to_string(static_cast<int>(scope->kind)) + " product " + std::to_string(scope->product_id);
}

std::string outcome(const DecodeResult<ai::RewriteSource>& source) {
  if (!source) return "error: " + source.error();
  return "kind " + std::to_string(static_cast<int>(source->kind)) + " id " + std::to_string(source->id) + " field " +
         source->field + " text " + source->text;
}

struct Case {
  const char* json;
  const char* expected;
};

template <class Record>
void expect_outcomes(std::initializer_list<Case> cases) {
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(outcome(decode_json_value<Record>(Json::parse(json))), expected) << json;
  }
}

TEST(TaggedRecords, ComplianceScopeReadsTheFieldsOfItsKind) {
  expect_outcomes<ComplianceScope>({
      {R"({"kind": "project", "project_id": 3})", "kind 0 id 3 project none product none text "},
      {R"({"kind": "chapter", "chapter_id": 4, "project_id": 9})", "kind 1 id 4 project none product none text "},
      {R"({"kind": "shot", "shot_id": 5})", "kind 2 id 5 project none product none text "},
      {R"({"kind": "product", "product_id": 6, "project_id": 2})", "kind 3 id 6 project 2 product none text "},
      {R"({"kind": "product", "product_id": 6, "project_id": null})", "kind 3 id 6 project none product none text "},
      {R"({"kind": "text", "text": "最好", "product_id": 7})", "kind 4 id 0 project none product 7 text 最好"},
      {R"({"kind": "chapter"})", R"(error: missing field "chapter_id")"},
      {R"({"kind": "text", "text": 3})", "error: invalid type: integer `3`, expected a string"},
      {R"({"kind": "book"})",
       "error: unknown variant `book`, expected one of `project`, `chapter`, `shot`, `product`, `text`"},
      {R"({"kind": 1})", "error: invalid type: integer `1`, expected a string"},
      {R"({"project_id": 1})", R"(error: missing field "kind")"},
      {R"("project")", R"(error: invalid type: string "project", expected struct ComplianceScope)"},
      {R"(["project", 1])", "error: invalid type: array, expected struct ComplianceScope"},
  });
}

TEST(TaggedRecords, MaterialScopeReadsAProductOnlyWhereItIsBound) {
  expect_outcomes<MaterialScope>({
      {R"({"kind": "all", "product_id": 3})", "kind 0 product 0"},
      {R"({"kind": "general"})", "kind 1 product 0"},
      {R"({"kind": "product", "product_id": 3})", "kind 2 product 3"},
      {R"({"kind": "product_or_general", "product_id": 4})", "kind 3 product 4"},
      {R"({"kind": "product"})", R"(error: missing field "product_id")"},
      {R"({"kind": "product_or_general", "product_id": null})", "error: invalid type: null, expected i64"},
      {R"({"kind": "some"})",
       "error: unknown variant `some`, expected one of `all`, `general`, `product`, `product_or_general`"},
      {R"(null)", "error: invalid type: null, expected struct MaterialScope"},
  });
}

TEST(TaggedRecords, RewriteSourceReadsAShotWithItsField) {
  expect_outcomes<ai::RewriteSource>({
      {R"({"kind": "chapter", "chapter_id": 8})", "kind 0 id 8 field  text "},
      {R"({"kind": "shot", "shot_id": 9, "field": "narration"})", "kind 1 id 9 field narration text "},
      {R"({"kind": "text", "text": "第一"})", "kind 2 id 0 field  text 第一"},
      {R"({"kind": "shot", "shot_id": 9})", R"(error: missing field "field")"},
      {R"({"kind": "video"})", "error: unknown variant `video`, expected one of `chapter`, `shot`, `text`"},
      {R"({})", R"(error: missing field "kind")"},
  });
}

}  // namespace
}  // namespace quarnelle
