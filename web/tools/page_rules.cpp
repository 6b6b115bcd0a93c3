#include "page_rules.h"

#include <cstdint>
#include <sstream>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/content_type/content_type.h"
#include "services/materials/material_matching.h"
#include "shared/unicode.h"

namespace quarnelle::tools {
namespace {

// A TypeScript string literal (JSON's quoting is TypeScript's).
std::string literal(std::string_view text) { return nlohmann::json(text).dump(); }

std::string_view visual_source_name(content_type::VisualSource source) {
  switch (source) {
    case content_type::VisualSource::AiImages: return "ai_images";
    case content_type::VisualSource::Footage: return "footage";
    case content_type::VisualSource::Mixed: return "mixed";
  }
  return "ai_images";
}

const char* boolean(bool value) { return value ? "true" : "false"; }

void write_content_types(std::ostringstream& out) {
  out << "// What each content type offers, from the core's content-type tables.\n"
      << "// visualSource: where its shot pictures come from (\"ai_images\" only,\n"
      << "// \"footage\", or \"mixed\").\n"
      << "export const contentTypeTable = {\n";
  for (const content_type::ContentType* type : content_type::all_content_types()) {
    out << "  " << type->content_key << ": { hasStoryBible: " << boolean(type->has_story_bible)
        << ", hasImageGeneration: " << boolean(type->has_image_generation)
        << ", visualSource: " << literal(visual_source_name(type->visual_source))
        << ", bindsProduct: " << boolean(type->binds_product) << " },\n";
  }
  out << "} as const;\n\n"
      << "export type ContentType = keyof typeof contentTypeTable;\n\n";
}

void write_visual_kinds(std::ostringstream& out) {
  out << "// 一键铺满's picture types in the order they are tried, each with the\n"
      << "// words of a material's title, keywords or tags that reveal it.\n"
      << "export const pictureTypes: readonly { readonly label: string; readonly words: readonly string[] }[] = [\n";
  for (const VisualKindWords& kind : visual_kind_words()) {
    out << "  { label: " << literal(kind.kind) << ", words: [";
    const char* separator = "";
    for (std::string_view word : kind.words) {
      out << separator << literal(word);
      separator = ", ";
    }
    out << "] },\n";
  }
  out << "];\n";
}

// The code points of Unicode's White_Space as the core decides it
// (shared/unicode.h), which it trims and which it does not count as words.
void write_white_space(std::ostringstream& out) {
  out << "\n// The characters the core takes as white space (Unicode White_Space): it\n"
      << "// trims them, and a chapter's word count is its other characters.\n"
      << "export const whiteSpaceCodes: readonly number[] = [";
  const char* separator = "";
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (!is_unicode_whitespace(code)) continue;
    out << separator << fmt::format("0x{:x}", static_cast<std::uint32_t>(code));
    separator = ", ";
  }
  out << "];\n";
}

}  // namespace

std::string page_rules_text() {
  std::ostringstream out;
  out << "// Generated from the core's tables by web/tools/page_rules.cpp; do not edit.\n"
      << "/* eslint-disable */\n\n";
  write_content_types(out);
  write_visual_kinds(out);
  write_white_space(out);
  return out.str();
}

}  // namespace quarnelle::tools
