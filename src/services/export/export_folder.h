#pragma once
// Where an export goes: the destination folder the user chose, the stamps of
// one export, and the fresh folder each export creates inside the
// destination. An export never writes into an older export's folder and
// never removes one.
//
// Thread-safety: callable from any thread; two exports racing for one name
// each get their own folder (creation is the claim).

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

// The local time of one export, taken once when the export starts, so that
// the folder name and the time written inside the folder agree to the second.
struct ExportStamps {
  std::string folder_stamp;  // "%Y%m%d-%H%M%S", for folder names
  std::string time_text;     // "%Y-%m-%d %H:%M:%S", for the written documents
};
ExportStamps make_export_stamps(std::chrono::system_clock::time_point when);

// The destination trimmed, or InvalidInput: "未选择导出位置" (empty),
// "导出位置必须是绝对路径" (not starting with "/"), "导出位置不是一个已存在的文件夹"
// (not an existing directory, links followed).
Result<std::filesystem::path> check_export_destination(std::string_view destination);

// "{title}_{kind word}_{folder stamp}": the kind word names the export
// ("发布清单", "补拍清单").
std::string export_folder_name(std::string_view sanitized_title, std::string_view kind_word,
                               const ExportStamps& stamps);

// Creates `name` inside `parent` (one directory, not its parents), or, when
// that name exists, name_2, name_3 … name_99. Another failure is the Io error
// at once. All 99 taken: Custom "导出位置里同名的导出文件夹太多，请换个位置".
Result<std::filesystem::path> create_unique_export_dir(const std::filesystem::path& parent, std::string_view name);

}  // namespace quarnelle
