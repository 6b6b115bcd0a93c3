// Import and export commands: the split preview and the import of one novel,
// the novel export, and the preview and import of a batch of novels.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/state.h"
#include "commands/command_registry.h"
#include "services/novels/batch_import.h"
#include "services/novels/novel_export.h"
#include "services/novels/novel_import.h"

namespace quarnelle {

DecodeResult<BatchImportMode> decode_record(const nlohmann::ordered_json& value, RecordTag<BatchImportMode>) {
  if (!value.is_string()) return std::unexpected(invalid_type_detail(value, "a batch import mode"));
  const auto& text = value.get_ref<const std::string&>();
  if (text == "file") return BatchImportMode::File;
  if (text == "folder") return BatchImportMode::Folder;
  return std::unexpected(fmt::format("unknown variant `{}`, expected `file` or `folder`", text));
}

DecodeResult<BatchImportItem> decode_record(const nlohmann::ordered_json& value, RecordTag<BatchImportItem>) {
  RecordReader reader(value, "BatchImportItem");
  BatchImportItem item;
  reader.required("source", item.source);
  reader.optional("title", item.title);
  reader.optional("genre", item.genre);
  reader.optional("summary", item.summary);
  return reader.finish(std::move(item));
}

DecodeResult<BatchImportRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<BatchImportRequest>) {
  RecordReader reader(value, "BatchImportRequest");
  BatchImportRequest request;
  reader.defaulted("mode", request.mode);
  reader.defaulted("rule", request.rule);
  reader.optional("custom_regex", request.custom_regex);
  reader.required("items", request.items);
  return reader.finish(std::move(request));
}

DecodeResult<ExportOptions> decode_record(const nlohmann::ordered_json& value, RecordTag<ExportOptions>) {
  RecordReader reader(value, "ExportOptions");
  ExportOptions options;
  reader.defaulted("normalize_titles", options.normalize_titles);
  reader.defaulted("append_word_count", options.append_word_count);
  reader.defaulted("strip_ai_marks", options.strip_ai_marks);
  return reader.finish(options);
}

namespace {

// The options record may be left out of the call: then every option keeps its default.
Status export_novel_command(AppState& state, std::int64_t project_id, const std::string& format,
                            const std::string& dest, const std::optional<ExportOptions>& options) {
  return export_novel(state, project_id, format, dest, options.value_or(ExportOptions{}));
}

}  // namespace

void register_import_export_commands(CommandRegistry& registry) {
  registry.add("import_split_preview",
               bind_command(preview_novel_split, param::arg<std::string>("path"), param::arg<std::string>("rule"),
                            param::arg<std::optional<std::string>>("custom")));
  registry.add("import_novel",
               bind_command(import_novel, param::state, param::arg<std::string>("title"),
                            param::arg<std::optional<std::string>>("genre"), param::arg<std::string>("path"),
                            param::arg<std::string>("rule"), param::arg<std::optional<std::string>>("custom")));
  registry.add("export_novel",
               bind_command(export_novel_command, param::state, param::arg<std::int64_t>("projectId"),
                            param::arg<std::string>("format"), param::arg<std::string>("dest"),
                            param::arg<std::optional<ExportOptions>>("options")));
  registry.add("batch_import_preview",
               bind_command(batch_import_preview, param::arg<std::vector<std::string>>("paths"),
                            param::arg<BatchImportMode>("mode"), param::arg<std::string>("rule"),
                            param::arg<std::optional<std::string>>("custom")));
  registry.add("batch_import",
               bind_command(batch_import, param::state, param::arg<BatchImportRequest>("req")));
}

}  // namespace quarnelle
