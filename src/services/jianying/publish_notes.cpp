/*
 * Turns already collected pack data into the Markdown publish notes and the CSV shot list.
 * publish_notes_text runs one writer per section, each appending to the same string, so the order
 * of calls is the order of the document. The writers query nothing; they choose wording, cap long
 * lists and escape text that goes into table cells. A missing product is explained by
 * product_reason in several sections, and both outputs draw on the same PackShotRow data, with
 * joined_notes building the remarks for each.
 */
#include "services/jianying/publish_notes.h"

#include <algorithm>

#include <fmt/format.h>

#include "services/export/export_names.h"
#include "services/export/export_text.h"
#include "services/media_tasks/media_file_copy.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace {

// The tables list the first rows only; the summary lines keep the full counts.
constexpr std::size_t kTableRows = 20;
// Applies to the note column and to the notes of missing required texts; other cells are not
// shortened here.
constexpr std::size_t kNoteChars = 60;

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// Hint leaves the switch and shares the final return, which also covers a value outside the
// enumerators.
std::string_view severity_label(compliance::Severity severity) {
  switch (severity) {
    case compliance::Severity::High: return "高";
    case compliance::Severity::Medium: return "中";
    case compliance::Severity::Hint: break;
  }
  return "提示";
}

// An unknown value is shown as it came. The result may then be a view of the argument, so the
// argument must outlive its use.
std::string_view fact_status_label(std::string_view wire) {
  if (wire == "unsupported") return "未找到依据";
  if (wire == "no_product") return "无商品资料可比对";
  if (wire == "found") return "资料中有对应";
  return wire;
}

// Unknown categories pass through unchanged, under the same lifetime rule as fact_status_label.
std::string_view fact_category_label(std::string_view wire) {
  if (wire == "percent") return "百分比";
  if (wire == "quantity") return "带单位的量";
  if (wire == "price") return "价格 / 折扣";
  if (wire == "multiple") return "倍数";
  if (wire == "number") return "数字";
  if (wire == "brand") return "外文品牌 / 型号";
  if (wire == "claim") return "检测 / 认证类说法";
  return wire;
}

// Cut first, escape second: the limit then counts the note's own characters, and no escape
// sequence is cut in half.
std::string escaped_note(std::string_view note) { return escape_md_table_cell(cut_summary_text(note, kNoteChars)); }

// Two notes a and b become "a；b"; a row without notes gives an empty text and so an empty cell.
std::string joined_notes(const PackShotRow& row) {
  std::string out;
  for (const auto& note : row.notes) {
    if (!out.empty()) out += "；";
    out += note;
  }
  return out;
}

// Shared by the heading and the title fallback, so an untitled work gets the same placeholder in
// both places.
std::string work_title_line(const PublishNotesInput& input) {
  return collapse_to_one_line(input.work_title, kUntitledWorkName);
}

void write_head(std::string& md, const PublishNotesInput& input) {
  md += fmt::format("# 发布说明：{} · {}\n\n", work_title_line(input),
                    collapse_to_one_line(input.chapter_title, kUntitledChapterName));
  md += fmt::format("> {}\n\n", kPackNotice);
  md += fmt::format("导出时间：{}\n\n", input.export_time);
}

void write_files(std::string& md, const PublishNotesInput& input) {
  md += "## 文件\n\n";
  md += fmt::format("- 成片：`{}`（本章最近一次成功生成的成片，生成于 {}）\n", input.film_copy_name, input.film_time);
  // The cover is either a WorkCover or a text with the reason for its absence; the else branch
  // relies on there being no third alternative.
  if (const auto* cover = std::get_if<WorkCover>(&input.cover)) {
    md += fmt::format("- 封面：`{}`（本作品最近一次生成的封面，生成于 {}；封面按作品保存，不区分章节）\n",
                      kCoverCopyName, cover->time_text);
  } else {
    md += fmt::format("- 封面：未生成封面（{}）\n", std::get<std::string>(input.cover));
  }
  md += fmt::format("- 逐镜明细：`{}`（与下文「AI 参与汇总」逐镜表同一份数据）\n\n", kShotListName);
}

void write_titles(std::string& md, const PublishNotesInput& input) {
  std::vector<std::string> candidates;
  std::string source;
  if (input.product) {
    for (const auto& candidate : input.product->title_candidates) {
      // Each candidate becomes one list line. Those that are blank after collapsing are dropped,
      // so the numbering has no gaps.
      std::string line = collapse_to_one_line(candidate, "");
      if (!line.empty()) candidates.push_back(std::move(line));
    }
    // Must be chosen before the fallback title is added below, because an empty list is what tells
    // the two sentences apart.
    source = candidates.empty() ? fmt::format("商品「{}」没有填写标题候选，取作品标题", trimmed(input.product->name))
                                : fmt::format("取自商品「{}」的标题候选", trimmed(input.product->name));
  } else {
    source = fmt::format("取作品标题（{}）", product_reason(input.binds_product));
  }
  // Guarantees at least one numbered title, with or without a product.
  if (candidates.empty()) candidates.push_back(work_title_line(input));
  md += fmt::format("## 标题候选\n\n{}。\n\n", source);
  for (std::size_t i = 0; i < candidates.size(); ++i) md += fmt::format("{}. {}\n", i + 1, candidates[i]);
  md += "\n";
}

void write_topics(std::string& md, const PublishNotesInput& input) {
  md += "## 话题\n\n";
  if (!input.product) {
    md += fmt::format("无（{}）\n\n", product_reason(input.binds_product));
    return;
  }
  std::string topics;
  for (const auto& hashtag : input.product->hashtags) {
    const std::string tag = trimmed(hashtag);
    // Blank entries are skipped before the separator is added, which avoids double spaces and a
    // lone "#".
    if (tag.empty()) continue;
    if (!topics.empty()) topics += " ";
    // Tags may be stored with or without the mark: "美食" and "#旅行" come out as "#美食 #旅行".
    if (!tag.starts_with('#')) topics += "#";
    topics += tag;
  }
  md += topics.empty() ? std::string("无（商品没有填写话题）\n\n") : fmt::format("{}\n\n", topics);
}

void write_link_text(std::string& md, const PublishNotesInput& input) {
  md += "## 商品链接文本\n\n";
  if (!input.product) {
    // No product and a product with an empty field are worded differently, so the reader knows
    // which one to fill in.
    md += fmt::format("无（{}）\n\n", product_reason(input.binds_product));
  } else if (!is_blank(input.product->link_text)) {
    md += fmt::format("{}\n\n", trimmed(input.product->link_text));
  } else {
    md += "无（商品没有填写链接文本）\n\n";
  }
}

// Writes one report: a count line, then a table of findings, then a list of missing required
// texts. The counts come from the report's summary and not from the rows shown, so 35 findings
// still read as 35 above a table of 20.
void write_compliance_summary(std::string& md, std::string_view label, const compliance::ComplianceReport& report) {
  md += fmt::format("{}：扫描 {} 段文字、{} 字；命中 高 {} / 中 {} / 提示 {}（共 {} 处", label, report.scanned.texts,
                    report.scanned.chars, report.summary.high, report.summary.medium, report.summary.hint,
                    report.total_findings);
  // The bracket opened in the count line stays open until "）。" below, so optional parts have to be
  // added between the two.
  if (!report.missing.empty()) md += fmt::format("，另有 {} 条「必须包含」提示", report.missing.size());
  if (report.ignored_count != 0) md += fmt::format("；{} 处已被忽略记录隐藏，不计入", report.ignored_count);
  md += "）。\n\n";

  if (!report.findings.empty()) {
    // The first rows are taken in the report's own order; the heading's claim of sorting by
    // severity depends on the report arriving that way.
    const std::size_t shown = std::min(kTableRows, report.findings.size());
    md += fmt::format(
        "明细（按严重度排序，前 {} 条）：\n\n| 级别 | 位置 | 原文 | 词条 | 说明 |\n|---|---|---|---|---|\n", shown);
    for (std::size_t i = 0; i < shown; ++i) {
      const auto& finding = report.findings[i];
      md += fmt::format("| {} | {} | {} | {} | {} |\n", severity_label(finding.severity),
                        escape_md_table_cell(finding.label), escape_md_table_cell(finding.matched),
                        escape_md_table_cell(finding.term), escaped_note(finding.note));
    }
    md += "\n";
  }
  if (!report.missing.empty()) {
    const std::size_t shown = std::min(kTableRows, report.missing.size());
    for (std::size_t i = 0; i < shown; ++i) {
      const auto& missing = report.missing[i];
      md += fmt::format("- {}：未包含「{}」。{}\n", severity_label(missing.severity),
                        escape_md_table_cell(missing.required_text), escaped_note(missing.note));
    }
    md += "\n";
  }
  // Tests the lists and not the ignored count, so a report whose hits were all hidden shows this
  // note next to the number ignored.
  if (report.findings.empty() && report.missing.empty()) {
    md += fmt::format("{}。\n\n", compliance::k_no_findings_note);
  }
}

void write_compliance(std::string& md, const PublishNotesInput& input) {
  const auto& chapter = input.chapter_compliance;
  md += "## 合规体检（规则式，导出时现跑，未使用 AI）\n\n";
  md +=
      fmt::format("词库版本 {}（{}）；{}。\n\n", chapter.lexicon.version,
                  chapter.lexicon.strict_context ? "按功效类严格语境" : "普通语境",
                  chapter.lexicon.custom_entries != 0 ? fmt::format("含自定义词 {} 条", chapter.lexicon.custom_entries)
                                                      : std::string("未启用自定义词"));
  write_compliance_summary(md, "本章（正文与全部分镜）", chapter);
  // Explains the limit on the report's own list, which is separate from the shorter table written
  // above.
  if (chapter.truncated) {
    md += fmt::format("（命中超过 {} 处，体检只列出最重要的那些，计数仍是全量。）\n\n", compliance::k_max_findings);
  }
  // Both are required: product text is reported only when a product exists and a report was made
  // for it.
  if (input.product && input.product_compliance) {
    write_compliance_summary(md, "商品卡文案（标题候选、话题等）", *input.product_compliance);
  }
  md += fmt::format("> {}\n\n", compliance::k_compliance_disclaimer);
}

void write_fact_check(std::string& md, const PublishNotesInput& input) {
  const auto& facts = input.facts;
  md += "## 事实核对（规则式，导出时现跑，未使用 AI）\n\n";
  // Checked first, because a work type without product cards needs another explanation than a work
  // whose product is unbound or deleted.
  if (!input.binds_product) {
    md += "比对商品：不适用（本作品类型不使用商品卡，所有说法都无商品资料可比对）。\n\n";
  } else if (facts.product) {
    md += fmt::format("比对商品：「{}」，资料 {} 条。\n\n", trimmed(facts.product->product.name), facts.sources);
  } else {
    md += "比对商品：无（作品未绑定商品或商品已删除，所有说法都无资料可比对）。\n\n";
  }
  md += fmt::format("可核对的说法 {} 处：未找到依据 {} / 无商品资料可比对 {} / 资料中有对应 {}。\n\n",
                    facts.total_items, facts.summary.unsupported, facts.summary.no_product, facts.summary.found);
  if (!facts.items.empty()) {
    // The first entries are shown in the order received; the heading says unsupported claims lead,
    // so the checker has to deliver them that way.
    const std::size_t shown = std::min(kTableRows, facts.items.size());
    md += fmt::format(
        "明细（未找到依据在前，前 {} 条）：\n\n| 状态 | 类别 | 位置 | 原文 | 资料对应 |\n|---|---|---|---|---|\n",
        shown);
    for (std::size_t i = 0; i < shown; ++i) {
      const auto& item = facts.items[i];
      md += fmt::format("| {} | {} | {} | {} | {} |\n", fact_status_label(item.status),
                        fact_category_label(item.category), escape_md_table_cell(item.label),
                        escape_md_table_cell(item.matched),
                        item.basis ? escape_md_table_cell(*item.basis) : std::string("—"));
    }
    md += "\n";
  }
  md += fmt::format("> {}\n\n已知局限：\n\n", fact_check::k_fact_disclaimer);
  for (const auto& limitation : fact_check::k_fact_limitations) md += fmt::format("- {}\n", limitation);
  md += "\n";
}

// Each entry becomes one bullet. Neighbouring literals join into one entry and only a comma ends
// it, so a lost comma would merge two limits. The texts describe the judging rules in words and
// have to be changed together with those rules.
constexpr std::string_view kProvenanceLimits[] = {
    "判定按导出时刻的库内记录推断，不分析画面或声音本身；成片生成之后改过的镜头，判定可能与成片文件里的内容不一致"
    "（逐镜表「备注」会标出成片生成后有改动的镜头）。",
    "文案只看分镜的来源标记 source：它记录镜头是怎么建出来的（AI 拆分镜 / 手动加镜 / 导入），之后在界面里手动改文字不会"
    "改写它，所以标为 AI 生成的文案可能已被人工修改；升级到带来源标记的版本之前就有的镜头（来源标记为 legacy，由升级迁移"
    "补填）分不清是 AI 拆分镜还是手写，文案与升级时补记的分镜图都判为无法判定。",
    "导入 / 上传的图、视频、配音与素材库素材按用户提供计；如果它们本身是在别的平台用 AI 生成的，应用无从得知，请自行补充"
    "说明。",
    "静图成片（把分镜图在本机做成一段视频）不算 AI，画面来源按所用分镜图判定；判定看的是当前分镜图，静图成片之后换过图的，"
    "以当前图为准。",
    "AI 生成的视频若已被删除供应商，仍按 AI 生成计，只是供应商名称查不到；工程包导入的视频 / 配音不带供应商记录，判定为无法"
    "判定。",
    "只统计进入本章成片的镜头（导出时有已完成视频的镜头）；没有视频、不在成片里的镜头仍列在逐镜表里，便于核对。",
};

// The cell order (AI, user, none, unknown) must match the header written by
// write_ai_participation.
void write_counts_row(std::string& md, std::string_view label, const RoleCounts& counts) {
  md += fmt::format("| {} | {} | {} | {} | {} |\n", label, counts.ai, counts.user, counts.none, counts.unknown);
}

void write_ai_participation(std::string& md, const PublishNotesInput& input) {
  // These totals are taken as given and not recounted from the rows. They speak of shots in the
  // film, while the table below lists every row, so the table can be longer.
  const auto& counts = input.participation;
  md += "## AI 参与汇总\n\n";
  md += fmt::format("{}\n\n", kAiLabelNotice);
  md += fmt::format("进入成片的镜头 {} 个，其中 {} 个至少有一类内容判定为 AI 生成。\n\n", counts.film_shots,
                    counts.any_ai_shots);
  md += "| 类别 | AI 生成 | 用户提供或手动编辑 | 无 | 无法判定 |\n|---|---|---|---|---|\n";
  write_counts_row(md, "文案（旁白 / 对白）", counts.text);
  write_counts_row(md, "画面（图 / 视频）", counts.visual);
  write_counts_row(md, "配音", counts.voice);

  md +=
      "\n逐镜表：\n\n| # | 镜号 | 进成片 | 文案摘要 | 文案 | 画面 | 配音 | 备注 |\n|---|---|---|---|---|---|---|---|\n";
  for (const auto& row : input.rows) {
    // Summary, details and notes are free text and are escaped, since a "|" in them would split
    // the cell and shift the columns. Each judgement puts its role before the colon and its detail
    // after it.
    md += fmt::format("| {} | {} | {} | {} | {}：{} | {}：{} | {}：{} | {} |\n", row.seq, row.shot_no,
                      row.in_film ? "是" : "否", escape_md_table_cell(row.summary), role_label(row.text.role),
                      escape_md_table_cell(row.text.detail), role_label(row.visual.role),
                      escape_md_table_cell(row.visual.detail), role_label(row.voice.role),
                      escape_md_table_cell(row.voice.detail), escape_md_table_cell(joined_notes(row)));
  }

  md += "\n判定依据：\n\n";
  // The bullets from here on are fixed prose about how each origin is judged; nothing computes
  // them, so a change to those judgements needs a matching edit.
  md +=
      "- 文案：分镜的来源标记 `storyboard_shot.source`（ai = AI 拆分镜写入；user = 手动加镜 / 规则式脚本骨架；import = "
      "导入；legacy = 升级前就有的镜头，迁移补填，记为无法判定）；旁白与对白都空记为「无」。\n";
  md +=
      "- 画面：本镜最近一条已完成视频任务的 `media_task.provider_id`（有值 = 供应商生成）；为空时看产物文件名（`_still` "
      "静图成片按分镜图判定、`_import` 导入、素材库目录、工程包导入目录）；没有视频看当前分镜图候选 `shot_image.source` 与 "
      "`provider_id`。\n";
  md +=
      "- 配音：本镜最近一条已完成配音任务的 `media_task.provider_id`；为空时看文件名（`_import` 导入、工程包导入目录）。"
      "\n\n";
  md += "局限：\n\n";
  for (const auto& limit : kProvenanceLimits) md += fmt::format("- {}\n", limit);
  md += "\n";
}

void write_media_sources(std::string& md, const PublishNotesInput& input) {
  md += "## 素材来源\n\n";
  bool any = false;
  for (const auto& row : input.rows) {
    // Unlike the shot table, this list leaves out shots that are not in the film.
    if (!row.in_film) continue;
    any = true;
    // Details go in unescaped because this is a list item and not a table cell.
    md += fmt::format("- 第 {} 镜（镜号 {}）：画面 {}；配音 {}\n", row.seq, row.shot_no, row.visual.detail,
                      row.voice.detail);
  }
  // Tracked by a flag, as rows may exist without one of them being in the film.
  if (!any) md += "- 无（导出时本章没有有视频的镜头）\n";
  md += input.music_name ? fmt::format("- 背景音乐：`{}`（用户导入的音频文件）\n\n", *input.music_name)
                         : std::string("- 背景音乐：未设置\n\n");
}

void write_licences(std::string& md, const PublishNotesInput& input) {
  md += "## 授权备注\n\n";
  if (!input.product) {
    md += fmt::format("- 商品授权 / 资质备注：无（{}）\n", product_reason(input.binds_product));
  } else if (!is_blank(input.product->license_note)) {
    std::string note = trimmed(input.product->license_note);
    // Line breaks would end the list item, so each becomes a space; a "\r\n" pair turns into two.
    std::ranges::replace(note, '\r', ' ');
    std::ranges::replace(note, '\n', ' ');
    md += fmt::format("- 商品授权 / 资质备注：{}\n", note);
  } else {
    md += "- 商品授权 / 资质备注：无（商品没有填写）\n";
  }
  // The list holds one entry per title, gathered from shots in the film; an item deleted from the
  // library is still named, with a mark.
  for (const auto& material : input.materials) {
    md += fmt::format("- 素材库素材「{}」{}：素材库没有记录授权信息的字段，请自行核对该素材的授权\n",
                      trimmed(material.title), material.deleted ? "（条目已删除）" : "");
  }
  // Ends with a single line break, whereas the other sections end with a blank line. A section
  // added after this one must first write its own blank line.
  if (input.materials.empty()) md += "- 素材库素材：成片里没有用到素材库素材\n";
}

}  // namespace

// A bare phrase without brackets or full stop, because callers set it inside their own sentence.
// It is meant for the case where no product is present.
std::string_view product_reason(bool binds_product) {
  return binds_product ? "作品未绑定商品或商品已删除" : "本作品类型不使用商品卡";
}

std::string publish_notes_text(const PublishNotesInput& input) {
  std::string md;
  write_head(md, input);
  write_files(md, input);
  write_titles(md, input);
  write_topics(md, input);
  write_link_text(md, input);
  write_compliance(md, input);
  write_fact_check(md, input);
  write_ai_participation(md, input);
  write_media_sources(md, input);
  write_licences(md, input);
  return md;
}

// Lists every row, in the film or not, as the Markdown table does. Values are passed on unescaped,
// since Markdown escapes would show up as stray characters in a spreadsheet.
std::string shot_list_csv(const std::vector<PackShotRow>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& row : rows) {
    // The eleven cells must stay in the order of the column titles below; nothing checks that they
    // match.
    cells.push_back({std::to_string(row.seq), std::to_string(row.shot_no), row.in_film ? "是" : "否", row.summary,
                     std::string(role_label(row.text.role)), row.text.detail, std::string(role_label(row.visual.role)),
                     row.visual.detail, std::string(role_label(row.voice.role)), row.voice.detail, joined_notes(row)});
  }
  return csv_document({"序号", "镜号", "进成片", "文案摘要", "文案判定", "文案说明", "画面判定", "画面说明", "配音判定",
                       "配音说明", "备注"},
                      cells);
}

std::string film_copy_name(const std::filesystem::path& film) {
  // Keeps the film's own type under a fixed name: "a.MOV" gives "成片.mov", and a film without a
  // usable extension gives "成片.mp4".
  return fmt::format("成片.{}", lowercase_extension(film).value_or("mp4"));
}

}  // namespace quarnelle
