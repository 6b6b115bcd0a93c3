/*
 * Maps the many names a shot field may carry to one canonical name and fills a draft by that name.
 * A column heading or JSON key goes through lookup_field_alias, and the name it returns goes to
 * set_draft_field, which trims the value and adds it to the matching member. The alias table also
 * supplies the list of canonical names, which draft_is_empty walks to see whether a draft holds
 * anything. Once built, the tables are only read.
 */
#include "services/storyboard_import/shot_fields.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include <unicode/utf8.h>

#include "services/import_text/delimited_text.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

struct FieldAliases {
  std::string_view field;
  std::initializer_list<std::string_view> aliases;
};

// A new text field needs a row here and an entry in kTextFields. With the row alone, its name is
// recognised but its values are dropped, as happens with shot_no.
const FieldAliases kAliasTable[] = {
    {"scene", {"场景", "地点", "scene"}},
    {"shot_type", {"景别", "shot_type", "shotType"}},
    {"visual_kind", {"画面类型", "素材类型", "visual_kind", "visualKind"}},
    {"characters", {"角色", "出场角色", "人物", "characters"}},
    {"action", {"动作", "画面", "画面描述", "内容", "action"}},
    {"dialogue", {"对白", "台词", "对话", "dialogue"}},
    {"narration", {"旁白", "字幕", "解说", "narration"}},
    {"emotion", {"情绪", "情感", "emotion"}},
    {"camera", {"运镜", "镜头运动", "camera"}},
    {"angle", {"机位", "角度", "angle"}},
    {"composition", {"构图", "composition"}},
    {"lens", {"焦段", "lens"}},
    {"lighting", {"光线", "灯光", "lighting"}},
    {"speaker", {"说话人", "说话者", "speaker"}},
    {"image_prompt",
     {"画面提示词", "出图提示词", "图片提示词", "生图提示词", "提示词", "prompt", "image_prompt", "imagePrompt"}},
    {"video_prompt", {"视频提示词", "动态提示词", "video_prompt", "videoPrompt"}},
    {"negative_prompt", {"反向提示词", "负面提示词", "negative_prompt", "negativePrompt"}},
    {"notes", {"备注", "notes", "note"}},
    {"shot_no", {"镜号", "序号", "shot_no", "shotNo", "no"}},
};

// Taken from the alias table, so the names, their number and their order follow its rows.
const std::array<std::string_view, std::size(kAliasTable)> kFieldNames = [] {
  std::array<std::string_view, std::size(kAliasTable)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kAliasTable[i].field;
  return names;
}();

// Built on the first call, which the language guards against concurrent initialisation, and kept
// until the process ends.
const std::unordered_map<std::string, std::string_view>& field_alias_map() {
  static const auto* map = [] {
    auto* built = new std::unordered_map<std::string, std::string_view>();
    for (const auto& row : kAliasTable) {
      // emplace keeps an existing entry, so if two aliases normalise to the same key, the earlier
      // row wins.
      for (std::string_view alias : row.aliases) built->emplace(normalize_header_key(alias), row.field);
    }
    return built;
  }();
  return *map;
}

// The text member named `field` (of a const or mutable draft), or null.
template <class Draft>
auto* text_field(Draft& draft, std::string_view field) {
  // "characters" is absent because it is a list, and shot_no because no member is filled from it;
  // both give null.
  static constexpr std::pair<std::string_view, std::string ShotDraft::*> kTextFields[] = {
      {"scene", &ShotDraft::scene},
      {"shot_type", &ShotDraft::shot_type},
      {"visual_kind", &ShotDraft::visual_kind},
      {"action", &ShotDraft::action},
      {"dialogue", &ShotDraft::dialogue},
      {"narration", &ShotDraft::narration},
      {"emotion", &ShotDraft::emotion},
      {"camera", &ShotDraft::camera},
      {"angle", &ShotDraft::angle},
      {"composition", &ShotDraft::composition},
      {"lens", &ShotDraft::lens},
      {"lighting", &ShotDraft::lighting},
      {"speaker", &ShotDraft::speaker},
      {"image_prompt", &ShotDraft::image_prompt},
      {"negative_prompt", &ShotDraft::negative_prompt},
      {"notes", &ShotDraft::notes},
      {"video_prompt", &ShotDraft::video_prompt},
  };
  for (const auto& [name, member] : kTextFields) {
    if (name == field) return &(draft.*member);
  }
  // The cast gives null the same type as the return above, const or not, as a deduced return type
  // requires.
  return static_cast<decltype(&(draft.*kTextFields[0].second))>(nullptr);
}

// The three code points are the full-width marks 、 ， and ；. Whitespace separates too, so "Old Man"
// becomes two names.
bool separates_names(char32_t c) {
  return is_unicode_whitespace(c) || c == U',' || c == U'/' || c == U';' || c == 0x3001 || c == 0xFF0C ||
         c == 0xFF1B;
}

// Adds names in order of first appearance and skips those the draft already has: "A、B，A" adds A
// and B. Empty pieces between neighbouring separators are dropped.
void add_characters(ShotDraft& draft, std::string_view value) {
  std::vector<std::string> seen;
  auto take = [&](std::string_view piece) {
    piece = trim_unicode_whitespace(piece);
    if (piece.empty() || std::find(seen.begin(), seen.end(), piece) != seen.end()) return;
    seen.emplace_back(piece);
    if (std::find(draft.characters.begin(), draft.characters.end(), piece) == draft.characters.end()) {
      draft.characters.emplace_back(piece);
    }
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
  const auto length = static_cast<int32_t>(value.size());
  int32_t start = 0;
  for (int32_t at = 0; at < length;) {
    // `before` and `at` enclose the character just read, so a separator of several bytes is left
    // out whole: in "A、B" it fills bytes 1 to 3, and the next name starts at 4.
    const int32_t before = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // Ill-formed UTF-8 gives a negative c, is no separator and stays within the name.
    if (c >= 0 && separates_names(static_cast<char32_t>(c))) {
      take(value.substr(start, before - start));
      start = at;
    }
  }
  // The last name has no separator after it, so it is taken here.
  take(value.substr(start));
}

}  // namespace

std::span<const std::string_view> canonical_shot_fields() { return kFieldNames; }

std::optional<std::string_view> lookup_field_alias(std::string_view text) {
  const auto& map = field_alias_map();
  const auto found = map.find(normalize_header_key(text));
  if (found == map.end()) return std::nullopt;
  // The view points at a literal in the alias table, so it stays valid after `text` is gone.
  return found->second;
}

void set_draft_field(ShotDraft& draft, std::string_view field, std::string_view value) {
  value = trim_unicode_whitespace(value);
  // Leaving here keeps a blank value from adding a stray line feed to a filled field.
  if (value.empty()) return;
  if (field == "characters") {
    add_characters(draft, value);
    return;
  }
  std::string* target = text_field(draft, field);
  if (target == nullptr) return;
  // Values for one field accumulate instead of replacing each other: "a" and then "b" gives two
  // lines.
  if (!target->empty()) target->push_back('\n');
  target->append(value);
}

bool draft_is_empty(const ShotDraft& draft) {
  // Checked apart from the loop, where text_field gives null for "characters" and the list would
  // be overlooked.
  if (!draft.characters.empty()) return false;
  for (std::string_view field : kFieldNames) {
    const std::string* text = text_field(draft, field);
    if (text != nullptr && !is_blank(*text)) return false;
  }
  return true;
}

}  // namespace quarnelle::storyboard_import
