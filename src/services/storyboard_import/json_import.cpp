/*
 * Reads shots out of JSON text in two stages. parse_relaxed_json blanks comments and trailing
 * commas and hands the result to the strict parser, so the place named in a parse error still fits
 * the text the user supplied. collect_json_shots then locates the item list in the parsed
 * document, turns its objects and strings into drafts, and reports drafts, empty items and
 * warnings to the collector. An item of another kind only causes a warning, while a document
 * without a recognisable list fails.
 */
#include "services/storyboard_import/json_import.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/storyboard_import/shot_fields.h"
#include "shared/strict_json.h"

namespace quarnelle::storyboard_import {
namespace {

using nlohmann::ordered_json;

// Tried in this order, so when "shots" and "data" both hold arrays, "shots" wins.
constexpr std::string_view kShotArrayKeys[] = {"shots", "scenes", "storyboard", "items", "data", "分镜", "镜头"};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "第 L 行第 C 列：description" from the reader's "description at line L column C".
std::string located_description(const std::string& reader_text) {
  const std::size_t at = reader_text.rfind(" at line ");
  unsigned line = 0;
  unsigned column = 0;
  if (at != std::string::npos &&
      std::sscanf(reader_text.c_str() + at, " at line %u column %u", &line, &column) == 2) {
    return fmt::format("第 {} 行第 {} 列：{}", line, column, reader_text.substr(0, at));
  }
  return fmt::format("第 0 行第 0 列：{}", reader_text);
}

// Null, arrays and objects give an empty text, which set_draft_field then drops.
std::string json_scalar_text(const ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return value.dump();
  return {};
}

// Keys are applied in document order, and several may be aliases of one field: "prompt" and
// "image_prompt" both append to image_prompt, on separate lines. Unknown keys are passed over
// without a warning.
void read_item_object(const ordered_json& item, std::size_t number, ShotDraft& draft, ImportCollector& collector) {
  for (const auto& [key, value] : item.items()) {
    const auto field = lookup_field_alias(key);
    if (!field) continue;
    // Characters come from a string or from the strings of an array; other values are dropped
    // without a warning. Each string may itself hold several names, which set_draft_field splits.
    if (*field == "characters") {
      if (value.is_string()) {
        set_draft_field(draft, *field, value.get_ref<const std::string&>());
      } else if (value.is_array()) {
        for (const auto& element : value) {
          if (element.is_string()) set_draft_field(draft, *field, element.get_ref<const std::string&>());
        }
      }
      continue;
    }
    if (value.is_object()) {
      add_import_warning(collector, number, std::nullopt, key,
                         fmt::format("第 {} 项的字段「{}」是对象，不支持，已忽略", number, key));
      continue;
    }
    if (value.is_array()) {
      // Scalars are joined by line feeds and other elements left out: ["a", 2, null, true] becomes
      // "a", "2" and "true" on three lines.
      std::string joined;
      bool first = true;
      for (const auto& element : value) {
        if (!(element.is_string() || element.is_number() || element.is_boolean())) continue;
        if (!first) joined.push_back('\n');
        joined += json_scalar_text(element);
        first = false;
      }
      set_draft_field(draft, *field, joined);
      continue;
    }
    set_draft_field(draft, *field, json_scalar_text(value));
  }
}

// The returned pointer refers into `document`, which must outlive its use.
Result<const ordered_json*> find_item_list(const ordered_json& document) {
  if (document.is_array()) return &document;
  if (!document.is_object()) return fail(AppError::invalid_input("JSON 顶层需是分镜数组，或含分镜数组的对象"));
  for (std::string_view key : kShotArrayKeys) {
    const auto found = document.find(std::string(key));
    // An empty array qualifies too, so "shots": [] ends the search with no items, even if another
    // key holds objects.
    if (found != document.end() && found->is_array()) return &*found;
  }
  // find_shot_array_key: the one key holding a non-empty array of objects.
  const ordered_json* only = nullptr;
  std::size_t candidates = 0;
  std::vector<std::string_view> keys;
  for (const auto& [key, value] : document.items()) {
    keys.push_back(key);
    if (value.is_array() && !value.empty() &&
        std::all_of(value.begin(), value.end(), [](const ordered_json& element) { return element.is_object(); })) {
      only = &value;
      ++candidates;
    }
  }
  // Two or more candidates are ambiguous, so the import fails and lists the top-level keys instead
  // of picking one.
  if (candidates == 1) return only;
  return fail(AppError::invalid_input(
      fmt::format("JSON 顶层对象里找不到分镜数组（已尝试 {}）；实际顶层键：{}", fmt::join(kShotArrayKeys, " / "),
                  keys.empty() ? std::string("（无）") : fmt::format("{}", fmt::join(keys, "、")))));
}

}  // namespace

std::string relax_json_text(std::string_view text) {
  // Comments: each character becomes one space (line feeds stay), so line
  // and column numbers in the relaxed text are those of the original.
  std::string out;
  out.reserve(text.size());
  // UTF-8 continuation bytes (top bits 10) add nothing, so a three-byte character such as 镜 leaves
  // one space, not three.
  auto blank_character = [&](std::size_t at) {
    if (text[at] == '\n') out.push_back('\n');
    else if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) out.push_back(' ');
  };
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Strings are copied unchanged, so "a//b" is not cut. The `escaped` flag keeps \" from ending
    // the string early.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      out.push_back(c);
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') blank_character(i++);
      // The inner loop stops on the line feed and the outer ++i steps past it, so it has to be
      // written here or two lines would merge.
      if (i < text.size()) out.push_back('\n');
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      out += "  ";
      i += 2;
      while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) blank_character(i++);
      // False when the comment is not closed: everything up to the end is then already blanked.
      // Otherwise the two closing characters become two spaces, one skipped here and one by the
      // loop.
      if (i < text.size()) {
        out += "  ";
        ++i;
      }
    } else {
      if (c == '"') in_string = true;
      out.push_back(c);
    }
  }
  // Trailing commas.
  in_string = false;
  escaped = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ',') {
      std::size_t next = i + 1;
      while (next < out.size() && is_json_space(out[next])) ++next;
      // Only a comma directly before the bracket goes: `[1,,]` keeps its first comma and is still
      // refused by the strict parser.
      if (next < out.size() && (out[next] == ']' || out[next] == '}')) out[i] = ' ';
    }
  }
  return out;
}

Result<ordered_json> parse_relaxed_json(std::string_view text, bool hint) {
  const std::string relaxed = relax_json_text(text);
  auto parsed = parse_strict_json(relaxed, last_repeated_key_wins());
  if (parsed) return std::move(*parsed);
  return fail(AppError::invalid_input(
      fmt::format("JSON 解析失败（{}）{}", located_description(parsed.error().text),
                  hint ? "。若这不是 JSON，请把格式切换为「提示词清单」或「分块文本」" : "")));
}

Status collect_json_shots(const ordered_json& document, ImportCollector& collector) {
  QN_TRY(const ordered_json* items, find_item_list(document));
  std::size_t strings = 0;
  std::size_t number = 0;
  for (const auto& item : *items) {
    // Counts every item, including empty and unsupported ones, so the number in a warning matches
    // the position in the user's list.
    ++number;
    if (item.is_object()) {
      ShotDraft draft;
      read_item_object(item, number, draft, collector);
      // An object with only unknown keys, blank values or a "shot_no" fills nothing in the draft
      // and is counted as empty.
      if (draft_is_empty(draft)) {
        count_skipped_empty(collector);
      } else {
        push_draft(collector, std::move(draft), number, std::nullopt);
      }
    } else if (item.is_string()) {
      ++strings;
      ShotDraft draft;
      set_draft_field(draft, "image_prompt", item.get_ref<const std::string&>());
      if (draft_is_empty(draft)) {
        count_skipped_empty(collector);
      } else {
        push_draft(collector, std::move(draft), number, std::nullopt);
      }
    } else {
      ++collector.total_rows;
      add_import_warning(collector, number, std::nullopt, "", fmt::format("第 {} 项不是对象，已跳过", number));
    }
  }
  // `strings` includes blank elements, so the number shown can exceed the shots made from them.
  if (strings > 0) {
    add_import_warning(collector, 0, std::nullopt, "",
                       fmt::format("数组里有 {} 个字符串元素，已按提示词逐条导入（每条成为一镜的出图提示词）", strings));
  }
  return {};
}

}  // namespace quarnelle::storyboard_import
