#pragma once
// Importing several novels at once: each novel is one text file (file mode)
// or one folder of Markdown chapter files (folder mode), optionally with YAML
// metadata (front matter, or a meta file in the folder) that names the work
// and seeds its story bible.
//
// The preview writes nothing and reports every problem in the novel's own
// unit. The import creates one work per item; an item that fails is listed in
// `failed` with its displayed error and never stops the others. Each novel's
// work, chapters and story bible are written in one transaction
// (novel_writer.h), so nothing of an item that fails stays, not even in the
// recycle bin, also when the disk is full.
//
// Thread-safety: run on the caller's thread; files are read outside the
// database lock, and each novel is written under one holding of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "services/ai/novel_meta.h"
#include "services/novels/novel_split.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

enum class BatchImportMode { File, Folder };
// "file" or "folder".
DecodeResult<BatchImportMode> decode_record(const nlohmann::ordered_json& value, RecordTag<BatchImportMode>);

struct BatchImportItem {
  std::string source;  // the file (file mode) or the folder (folder mode)
  // The user's corrections of the previewed values; blank means not given.
  std::optional<std::string> title;
  std::optional<std::string> genre;
  std::optional<std::string> summary;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::BatchImportItem, field("source", &R::source), field("title", &R::title),
                 field("genre", &R::genre), field("summary", &R::summary));

namespace quarnelle {

DecodeResult<BatchImportItem> decode_record(const nlohmann::ordered_json& value, RecordTag<BatchImportItem>);

struct BatchImportRequest {
  BatchImportMode mode = BatchImportMode::File;
  std::string rule;  // empty: the built-in heading pattern
  std::optional<std::string> custom_regex;
  std::vector<BatchImportItem> items;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::BatchImportRequest, field("mode", &R::mode).defaulted(),
                 field("rule", &R::rule).defaulted(), field("custom_regex", &R::custom_regex),
                 field("items", &R::items));

namespace quarnelle {

DecodeResult<BatchImportRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<BatchImportRequest>);

struct BatchImportUnit {
  std::string source;
  std::string suggested_title;
  std::optional<NovelMeta> meta;
  std::vector<ChapterPreview> chapters;
  bool has_front_matter = false;
  std::string warning;  // empty when there is nothing to report
};

}  // namespace quarnelle

// Its meta is written through novel_meta_to_value.
QN_RECORD_FIELDS(quarnelle::BatchImportUnit, field("source", &R::source), field("suggested_title", &R::suggested_title),
                 written(
                     "meta",
                     +[](const R& unit) -> std::optional<nlohmann::ordered_json> {
                       if (!unit.meta) return std::nullopt;
                       return quarnelle::novel_meta_to_value(*unit.meta);
                     }),
                 field("chapters", &R::chapters), field("has_front_matter", &R::has_front_matter),
                 field("warning", &R::warning));

namespace quarnelle {

struct BatchImportOne {
  std::string source;
  std::int64_t project_id = 0;
  std::string title;
  std::int64_t chapters = 0;
  std::int64_t characters = 0;
  std::int64_t worldbuilding = 0;
  std::int64_t timeline = 0;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::BatchImportOne, field("source", &R::source), field("project_id", &R::project_id),
                 field("title", &R::title), field("chapters", &R::chapters), field("characters", &R::characters),
                 field("worldbuilding", &R::worldbuilding), field("timeline", &R::timeline));

namespace quarnelle {

struct BatchImportFail {
  std::string source;
  std::string title;  // the item's title as sent, empty when absent
  std::string error;  // the displayed message, kind prefix included
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::BatchImportFail, field("source", &R::source), field("title", &R::title),
                 field("error", &R::error));

namespace quarnelle {

struct BatchImportResult {
  std::vector<BatchImportOne> created;
  std::vector<BatchImportFail> failed;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::BatchImportResult, field("created", &R::created), field("failed", &R::failed));

namespace quarnelle {

std::vector<BatchImportUnit> batch_import_preview(const std::vector<std::string>& paths, BatchImportMode mode,
                                                  std::string_view rule, const std::optional<std::string>& custom);

BatchImportResult batch_import(AppState& state, const BatchImportRequest& request);

void to_json(nlohmann::ordered_json& out, const BatchImportUnit& unit);
void to_json(nlohmann::ordered_json& out, const BatchImportOne& one);
void to_json(nlohmann::ordered_json& out, const BatchImportFail& fail);
void to_json(nlohmann::ordered_json& out, const BatchImportResult& result);

}  // namespace quarnelle
