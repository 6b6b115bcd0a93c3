#pragma once
// The publish pack: what a creator needs to publish one finished chapter film
// on a video platform, written into a new folder inside a directory the user
// chose ("{work}_发布清单_{stamp}", then _2 …): a copy of the chapter's latest
// finished film, the work's newest cover, the notes "发布说明.md" and the
// shot list "分镜清单.csv" (publish_notes.h).
//
// Every check and every text is done before the folder is created; when a
// copy or a write into the folder fails, the folder is removed again, so a
// failed export leaves nothing behind. Earlier packs are never touched.
//
// Thread-safety: any thread; the database lock is taken per query, never
// while files are copied. Two exports never share a folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/export/export_folder.h"
#include "services/jianying/shot_provenance.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

// Counts over the shots in the film; its JSON also carries the two fixed
// notices (kPackNotice, kAiLabelNotice) shown beside them.
struct AiSummary : AiParticipation {};
// film_shots, text, visual, voice, any_ai_shots, pack_notice, ai_label_notice;
// written by hand, as its members are its base's and the two notices are fixed texts.
void to_json(nlohmann::ordered_json& out, const AiSummary& summary);

struct PublishPackResult {
  std::string dir;                   // the pack folder
  std::vector<std::string> files;    // in writing order
  std::vector<std::string> notices;  // the missing-cover notice, when there is no cover
  AiSummary ai_summary;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::PublishPackResult, field("dir", &R::dir), field("files", &R::files),
                 field("notices", &R::notices), field("ai_summary", &R::ai_summary));

namespace quarnelle {

// dir, files, notices, ai_summary.
void to_json(nlohmann::ordered_json& out, const PublishPackResult& result);

// Errors before anything is written, in this order: NotFound "作品 '{}' 不存在";
// NotFound "章节 '{}' 不存在" (also for a chapter of another work);
// InvalidInput "本章还没有成片，请先生成本章成片再导出发布清单"; the media path
// error of the film's stored path; NotFound
// "成片文件不存在（可能已被清理），请重新生成本章成片"; the destination's
// InvalidInput; database errors. Then the folder's errors (Io, or Custom
// "导出位置里同名的导出文件夹太多，请换个位置"), and Io when a copy or a write
// fails (the folder is removed).
Result<PublishPackResult> write_publish_pack(AppState& state, const std::filesystem::path& data_dir,
                                             std::int64_t project_id, std::int64_t chapter_id,
                                             const std::string& destination, const ExportStamps& stamps);

// The command: the local time read once for the folder name and the time in
// the notes, then write_publish_pack. An exception escaping the writer
// becomes Custom "发布清单导出任务异常终止：{}".
Result<PublishPackResult> export_publish_pack(AppState& state, const std::filesystem::path& data_dir,
                                              const Clock& clock, std::int64_t project_id, std::int64_t chapter_id,
                                              const std::string& destination);

}  // namespace quarnelle
