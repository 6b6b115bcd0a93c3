/*
 * Fills a storyboard from a product's record and its enabled selling points, with fixed sentences
 * picked by one of three templates. build_script_skeleton checks the request, loads the rows,
 * gathers the wording into one ProductTexts and runs the shot builders in playing order, then
 * turns their results into drafts. Preview and generation both go through it once the chapter is
 * known to belong to the project: the first pairs the drafts with what the chapter holds now, the
 * second passes them to save_storyboard_from_draft. The project, product and points are read under
 * separate locks, one after another.
 */
#include "services/storyboard/script_skeleton.h"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "services/products/product_queries.h"
#include "services/products/project_binding.h"
#include "services/projects/chapter_membership.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/storyboard_draft_save.h"
#include "services/text_rules/text_chars.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// A new value needs a row in kTemplates and a case in the five switches over it. They have no
// default, so a missed case leaves that shot's narration or lead-in empty instead of failing.
enum class Template { PainPoint, Carousel, Promo };

struct TemplateText {
  Template kind;
  const char* id;
  const char* name;
  const char* description;
};

// The id is matched by exact text in build_script_skeleton. The order here is also the order of
// list_script_templates and of the ids quoted in the unknown-template error.
constexpr TemplateText kTemplates[] = {
    {Template::PainPoint, "pain_point", "痛点种草", "以选择上的困扰开场，再逐条讲卖点，适合种草类短视频"},
    {Template::Carousel, "carousel", "单品卖点轮播", "开场点题，逐条亮点平铺直叙，结构平实，方便改成自己的口语"},
    {Template::Promo, "promo", "促销转化", "开头与结尾带上价格 / 活动文案，适合有明确优惠的商品"},
};

struct SkeletonShot {
  // Set by point_shot alone; the hook, product, trust and closing shots leave it empty because
  // they stand for no single selling point.
  std::optional<std::int64_t> point_id;
  std::string narration;
  std::string image_prompt;
  std::string action;
  std::string notes;
  std::string visual_kind;
  std::string shot_type;
};

// The texts every shot of one skeleton is built from.
struct ProductTexts {
  // The trimmed name without the brand, which goes into the image prompts.
  std::string name;
  // The name with the brand in front unless it already begins with it; this is the form used in
  // spoken lines.
  std::string display_name;
  // The category, or the name when the category is blank. The hook shot builds its picture prompt
  // and action from it.
  std::string subject;
  // Trimmed price text. When empty, the promo hook and closing switch to sentences that mention no
  // price.
  std::string price;
};

// Letters are taken by the Unicode Alphabetic property, so Chinese characters count. Number
// characters are added by category, which also lets in signs such as ² and ½.
bool is_alphanumeric(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// LF, CR, VT, FF, NEL and the Unicode line and paragraph separators. CR LF counts as two breaks
// with an empty line between them, which one_line drops.
bool is_line_break(char32_t c) {
  return c == 0x0A || c == 0x0D || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// The narration's lines trimmed, empty ones dropped, joined by single spaces.
std::string one_line(std::string_view text) {
  std::string out;
  std::size_t line_start = 0;
  auto take_line = [&](std::size_t end) {
    const std::string_view line = trim_unicode_whitespace(text.substr(line_start, end - line_start));
    if (line.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out.append(line);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (is_line_break(compliance::next_utf8_char(text, pos))) {
      // `start` is where the break character begins and `pos` is just past it, so a break of
      // several bytes such as U+2028 ends up in neither line.
      take_line(start);
      line_start = pos;
    }
  }
  // The last line has no break after it and would be lost without this call. For example, "a\r\n
  // b" gives "a b", and an empty text gives an empty result.
  take_line(text.size());
  return out;
}

// Numerals exist for 1 to 10; other values fall back to digits, so 11 gives "11".
std::string chinese_ordinal(std::size_t n) {
  static constexpr const char* kNumerals[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
  return n >= 1 && n <= 10 ? kNumerals[n - 1] : std::to_string(n);
}

// The raw category comes in beside the texts because p.subject falls back to the product name,
// which would hide a blank category from the pain-point sentence.
SkeletonShot hook_shot(Template kind, const ProductTexts& p, std::string_view category) {
  SkeletonShot shot;
  std::string hint;
  switch (kind) {
    case Template::PainPoint:
      shot.narration = category.empty() ? std::string("选东西的时候，是不是总觉得选择太多、拿不准？")
                                        : fmt::format("挑{}，是不是总觉得选择太多、拿不准？", category);
      hint = "钩子：换成你的目标人群真正会说的烦恼，越具体越好";
      shot.visual_kind = "使用场景";
      shot.shot_type = "全景";
      break;
    case Template::Carousel:
      shot.narration = fmt::format("今天只聊一件东西：{}。", p.display_name);
      hint = "钩子：点题即可，也可以换成一个问句";
      shot.visual_kind = "文字卡";
      shot.shot_type = "近景";
      break;
    case Template::Promo:
      shot.narration = p.price.empty() ? fmt::format("{}现在可以了解一下。", p.display_name)
                                       : fmt::format("现在有活动：{}", end_with_stop(p.price));
      hint = "钩子：价格 / 活动请核对与商品页一致，写清楚适用条件";
      shot.visual_kind = "文字卡";
      shot.shot_type = "近景";
      break;
  }
  shot.image_prompt = fmt::format("{} 使用场景 日常", prompt_snippet(p.subject, 16));
  shot.action = fmt::format("开场画面：围绕「{}」的日常使用场景", p.subject);
  shot.notes = fmt::format("骨架提示：{}", hint);
  return shot;
}

SkeletonShot product_shot(Template kind, const ProductTexts& p) {
  SkeletonShot shot;
  switch (kind) {
    case Template::PainPoint: shot.narration = fmt::format("今天给你看的是{}。", p.display_name); break;
    case Template::Carousel: shot.narration = fmt::format("先来认识一下{}。", p.display_name); break;
    case Template::Promo: shot.narration = fmt::format("{}，先看看它是什么样的。", p.display_name); break;
  }
  shot.image_prompt = fmt::format("{} 产品 整体 外观", prompt_snippet(p.name, 16));
  shot.action = fmt::format("产品整体登场：{}", p.display_name);
  shot.notes = "骨架提示：产品登场镜，配产品整体实拍";
  shot.visual_kind = "产品实拍";
  shot.shot_type = "中景";
  return shot;
}

// `i` is the zero-based place among the points in use. Carousel numbers from one, so i = 0 reads
// "亮点一："; the other templates cycle through six phrases, so i = 6 starts again with the first. An
// offer still uses up its place: after an offer at i = 1, the point at i = 2 takes the third
// phrase.
std::string lead_in(Template kind, const ProductPoint& point, std::size_t i) {
  static constexpr const char* kPromoLeads[] = {"先看看：", "同时：", "还有：", "另外：", "再补充：", "此外："};
  static constexpr const char* kPainLeads[] = {"先看一点：", "再看一点：", "还有一点：", "另外：", "同时：", "此外："};
  switch (kind) {
    case Template::Carousel: return fmt::format("亮点{}：", chinese_ordinal(i + 1));
    case Template::Promo: return point.kind == "offer" ? "活动内容：" : kPromoLeads[i % 6];
    case Template::PainPoint: return point.kind == "offer" ? "活动信息：" : kPainLeads[i % 6];
  }
  // Reached just when `kind` holds none of the three values; it gives that path a return value.
  return {};
}

// The point's kind decides the visuals. Benefits and the catch-all kind alternate their framing by
// the parity of `i`, so two benefits at 0 and 1 get 中景 and then 全景, while proof and offer keep one
// framing.
SkeletonShot point_shot(Template kind, const ProductTexts& p, const ProductPoint& point, std::size_t i) {
  SkeletonShot shot;
  if (point.kind == "benefit") {
    shot.visual_kind = "使用场景";
    shot.shot_type = i % 2 == 0 ? "中景" : "全景";
  } else if (point.kind == "proof") {
    shot.visual_kind = "文字卡";
    shot.shot_type = "特写";
  } else if (point.kind == "offer") {
    shot.visual_kind = "文字卡";
    shot.shot_type = "近景";
  } else {
    // Any kind other than the three named above lands here and is shown as the product itself.
    shot.visual_kind = "产品实拍";
    shot.shot_type = i % 2 == 0 ? "近景" : "特写";
  }
  shot.narration = lead_in(kind, point, i) + end_with_stop(point.text);
  // The name and the point are shortened separately, so a long name cannot use up the point's 30
  // characters. The outer trim removes the joining space when one part comes out empty.
  shot.image_prompt = trimmed(fmt::format("{} {}", prompt_snippet(p.name, 16), prompt_snippet(point.text, 30)));
  shot.action = fmt::format("展示卖点：{}", trim_unicode_whitespace(point.text));
  const std::string evidence = trimmed(point.evidence);
  shot.notes = evidence.empty() ? std::string("骨架提示：卖点原文已预填，请改成你的口语")
                                : fmt::format("骨架提示：卖点原文已预填，请改成你的口语；依据：{}", evidence);
  // Ties the shot to its selling point; skeleton_shot_to_draft carries the id into the saved
  // draft.
  shot.point_id = point.id;
  return shot;
}

// The narration is fixed text that states nothing about the product itself; the product name
// enters through the image prompt.
SkeletonShot trust_shot(Template kind, const ProductTexts& p) {
  SkeletonShot shot;
  switch (kind) {
    case Template::PainPoint: shot.narration = "以上信息以商品页面的说明为准，想了解细节可以点开详情看看。"; break;
    case Template::Carousel: shot.narration = "想看更详细的说明，可以翻到商品详情页。"; break;
    case Template::Promo: shot.narration = "购买前建议先看一遍商品页的说明和评价。"; break;
  }
  shot.image_prompt = fmt::format("{} 详情页 说明 文字卡", prompt_snippet(p.name, 16));
  shot.action = "字卡：说明以商品页为准";
  shot.notes = "骨架提示：信任背书镜。如有可查的凭证（报告、证书、真实用户反馈），请在这里补上，并保留依据";
  shot.visual_kind = "文字卡";
  shot.shot_type = "近景";
  return shot;
}

SkeletonShot closing_shot(Template kind, const ProductTexts& p) {
  SkeletonShot shot;
  switch (kind) {
    case Template::PainPoint:
      shot.narration = fmt::format("觉得合适的话，可以点下方链接了解一下{}。", p.display_name);
      break;
    case Template::Carousel: shot.narration = "如果正好是你需要的，可以点下方链接看看。"; break;
    case Template::Promo:
      // The price becomes a sentence of its own: end_with_stop closes it before the invitation
      // that follows.
      shot.narration = p.price.empty() ? std::string("有需要的话，可以点下方链接下单。")
                                       : fmt::format("{}有需要的话，可以点下方链接下单。", end_with_stop(p.price));
      break;
  }
  shot.image_prompt = fmt::format("{} 链接 购买 文字卡", prompt_snippet(p.name, 16));
  shot.action = "字卡：引导点击链接";
  shot.notes = "骨架提示：促单镜，保持平实，不要加催促或夸张的话";
  shot.visual_kind = "文字卡";
  shot.shot_type = "中景";
  return shot;
}

// Narration alone is folded to one line. Selling point text may contain line breaks, and
// build_script_skeleton joins narrations with newlines, so an inner break would read as an
// additional shot in narration_draft.
ShotDraft skeleton_shot_to_draft(const SkeletonShot& shot) {
  ShotDraft draft;
  draft.narration = one_line(shot.narration);
  draft.image_prompt = shot.image_prompt;
  draft.action = shot.action;
  draft.notes = shot.notes;
  draft.visual_kind = shot.visual_kind;
  draft.shot_type = shot.shot_type;
  draft.point_id = shot.point_id;
  return draft;
}

std::string joined_template_ids() {
  std::string out;
  // The separator goes before every id but the first, giving "pain_point / carousel / promo".
  for (const auto& t : kTemplates) out += (out.empty() ? "" : " / ") + std::string(t.id);
  return out;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const TemplateInfo& info) { write_record_json(out, info); }

void to_json(nlohmann::ordered_json& out, const SkeletonResult& result) { write_record_json(out, result); }

std::vector<TemplateInfo> list_script_templates() {
  std::vector<TemplateInfo> out;
  // The 4 counts the hook, product, trust and closing shots, and has to change together with the
  // shots pushed in build_script_skeleton.
  for (const auto& t : kTemplates) out.push_back({t.id, t.name, t.description, 4});
  return out;
}

// Turns each run of characters that are neither letters nor numbers into one space, cuts to
// max_chars and trims last. A leading space therefore counts towards the limit: "【新品】杯子" becomes "
// 新品 杯子", and a limit of 3 leaves "新品".
std::string prompt_snippet(std::string_view text, std::size_t max_chars) {
  std::string spaced;
  bool last_was_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = compliance::next_utf8_char(text, pos);
    const bool space = !is_alphanumeric(c) || is_unicode_whitespace(c);
    if (space) {
      if (!last_was_space) spaced.push_back(' ');
    } else {
      // Copies the character's own bytes, so a multi-byte character is kept whole.
      spaced.append(text.substr(start, pos - start));
    }
    last_was_space = space;
  }
  return trimmed(take_scalar_values(spaced, max_chars));
}

std::string end_with_stop(std::string_view text) {
  std::string out = trimmed(text);
  // Compares whole encoded characters at the end, so "好用" becomes "好用。" while "真好！" stays
  // unchanged. Blank input yields a lone "。"; the price sentences test for an empty price before
  // calling this.
  for (std::string_view stop : {"。", "！", "？", "!", "?", ".", "…"}) {
    if (out.ends_with(stop)) return out;
  }
  return out + "。";
}

Result<Skeleton> build_script_skeleton(AppState& state, std::int64_t project_id, std::string_view template_text,
                                       const std::optional<std::vector<std::int64_t>>& point_ids) {
  // Trimmed for the comparison, while the error below quotes the text as received. The lookup
  // comes before the first query, so an unknown template is refused without touching the database.
  const std::string_view wanted = trim_unicode_whitespace(template_text);
  const auto chosen =
      std::find_if(std::begin(kTemplates), std::end(kTemplates), [&](const TemplateText& t) { return wanted == t.id; });
  if (chosen == std::end(kTemplates)) {
    return fail(
        AppError::invalid_input(fmt::format("未知的脚本模板「{}」，可用：{}", template_text, joined_template_ids())));
  }
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
  if (!content_type_binds_product(project->content_type)) {
    return fail(AppError::invalid_input("只有带货作品可以生成脚本骨架"));
  }
  // Has to come before the product is loaded, since the next step dereferences product_id.
  if (!project->product_id) {
    return fail(AppError::invalid_input("这部作品还没有绑定商品，请先选择或新建商品再生成骨架"));
  }
  QN_TRY(auto product, state.db.with_lock(load_product_row, *project->product_id));
  if (!product) return fail(AppError::invalid_input("这部作品绑定的商品已被删除，请重新绑定商品后再生成骨架"));
  QN_TRY(std::vector<ProductPoint> points, state.db.with_lock(load_product_points, product->id));
  // Disabled points are dropped before the requested ids are checked, so asking for a disabled
  // point is refused just like asking for another product's point.
  std::erase_if(points, [](const ProductPoint& p) { return !p.enabled; });
  const std::string product_name = trimmed(product->name);
  // No list means all enabled points. An empty list is a different request: it removes every point
  // below and ends in the refusal for having no usable point.
  if (point_ids) {
    for (std::int64_t id : *point_ids) {
      const bool enabled_point =
          std::any_of(points.begin(), points.end(), [&](const ProductPoint& p) { return p.id == id; });
      if (!enabled_point) {
        return fail(AppError::invalid_input(
            fmt::format("卖点 {} 不属于商品「{}」，或已停用 / 已删除，无法用于生成骨架", id, product_name)));
      }
    }
    // Filters the loaded points instead of walking the ids, so the shots keep the loaded order and
    // a repeated id gives one shot. With points 3, 5, 7 and ids {7, 3, 7}, points 3 and 7 remain.
    std::erase_if(points, [&](const ProductPoint& p) {
      return std::find(point_ids->begin(), point_ids->end(), p.id) == point_ids->end();
    });
  }
  if (points.empty()) {
    return fail(AppError::invalid_input(fmt::format(
        "商品「{}」没有可用的卖点（没有启用的卖点，或没有勾选任何卖点），请先添加或启用卖点", product_name)));
  }

  ProductTexts texts;
  texts.name = product_name;
  const std::string brand = trimmed(product->brand);
  // Prevents a doubled brand: brand "A" with name "A杯" stays "A杯", while name "杯" becomes "A杯". No
  // space is put between them.
  texts.display_name = !brand.empty() && !texts.name.starts_with(brand) ? brand + texts.name : texts.name;
  const std::string category = trimmed(product->category);
  texts.subject = category.empty() ? texts.name : category;
  texts.price = trimmed(product->price_text);

  std::vector<SkeletonShot> shots;
  // The push order is the order of the saved shots, and the total is the number of points plus
  // four.
  shots.push_back(hook_shot(chosen->kind, texts, category));
  shots.push_back(product_shot(chosen->kind, texts));
  for (std::size_t i = 0; i < points.size(); ++i) shots.push_back(point_shot(chosen->kind, texts, points[i], i));
  shots.push_back(trust_shot(chosen->kind, texts));
  shots.push_back(closing_shot(chosen->kind, texts));

  Skeleton skeleton;
  skeleton.template_id = chosen->id;
  // Counts selling points rather than shots: three points give 3 here and seven shots.
  skeleton.point_count = points.size();
  for (const auto& shot : shots) {
    skeleton.shots.push_back(skeleton_shot_to_draft(shot));
    if (!skeleton.narration_draft.empty()) skeleton.narration_draft.push_back('\n');
    // Read from the converted draft, not from the SkeletonShot, so narration_draft holds exactly
    // one line per shot.
    skeleton.narration_draft += skeleton.shots.back().narration;
  }
  return skeleton;
}

void to_json(nlohmann::ordered_json& out, const ScriptPreview& preview) { write_record_json(out, preview); }

Result<ScriptPreview> preview_product_script(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                             const std::string& template_text,
                                             const std::optional<std::vector<std::int64_t>>& point_ids) {
  // Checked first, so a chapter of another project is refused before any template or product error
  // can be reported.
  QN_CHECK(ensure_chapter_in_project(state, project_id, chapter_id));
  QN_TRY(Skeleton skeleton, build_script_skeleton(state, project_id, template_text, point_ids));
  QN_TRY(ChapterArtifactSummary existing, chapter_artifact_summary(state, chapter_id));
  return ScriptPreview{std::move(skeleton), existing};
}

Result<SkeletonResult> generate_product_script(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                               const std::string& template_text,
                                               const std::optional<std::vector<std::int64_t>>& point_ids,
                                               bool replace) {
  QN_CHECK(ensure_chapter_in_project(state, project_id, chapter_id));
  // Builds from the rows as they are now, not from an earlier preview, so product edits made in
  // between show up. Refusals while building return before the chapter is changed.
  QN_TRY(Skeleton skeleton, build_script_skeleton(state, project_id, template_text, point_ids));
  SkeletonResult result;
  result.replaced = replace;
  if (replace) {
    // Has to be read before the save, which replaces the very content being counted.
    QN_TRY(result.lost, chapter_artifact_summary(state, chapter_id));
  }
  QN_TRY(result.saved, save_storyboard_from_draft(state, project_id, chapter_id, skeleton.shots, replace, "user"));
  result.narration_draft = std::move(skeleton.narration_draft);
  return result;
}

}  // namespace quarnelle
