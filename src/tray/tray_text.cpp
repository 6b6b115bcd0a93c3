/*
 * Maps an updater snapshot to the tray item's label and enabled flag, checking the fields it uses
 * before choosing by phase. An item without text means that the entry should go, while nullopt
 * means that the snapshot says nothing usable.
 */
#include "tray/tray_text.h"

#include <algorithm>

#include <fmt/format.h>

namespace quarnelle {
namespace {

// " 42%" when the total is known, else nothing.
std::string percentage_suffix(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return "";
  // Clamping keeps the result at 100 or less, and 128 bits hold the product for any byte count.
  // Division truncates: 425 of 1000 gives 42, and 999 of 1000 gives 99.
  const auto percent = static_cast<unsigned>(static_cast<unsigned __int128>(std::min(downloaded, total)) * 100 / total);
  return fmt::format(" {}%", percent);
}

}  // namespace

std::optional<TrayUpdateItem> tray_update_item(const nlohmann::ordered_json& snapshot) {
  if (!snapshot.is_object()) return std::nullopt;
  auto phase = snapshot.find("phase");
  auto downloaded = snapshot.find("downloaded");
  auto total = snapshot.find("total");
  if (phase == snapshot.end() || !phase->is_string()) return std::nullopt;
  // Both counts are required in all phases, even those whose text shows no percentage.
  if (downloaded == snapshot.end() || !downloaded->is_number_unsigned()) return std::nullopt;
  if (total == snapshot.end() || !total->is_number_unsigned()) return std::nullopt;
  std::optional<std::string> version;
  // A null version counts as absent; any other non-string rejects the snapshot.
  if (auto v = snapshot.find("version"); v != snapshot.end() && !v->is_null()) {
    if (!v->is_string()) return std::nullopt;
    version = v->get<std::string>();
  }
  const auto name = phase->get<std::string>();
  const auto suffix = percentage_suffix(downloaded->get<std::uint64_t>(), total->get<std::uint64_t>());
  if (name == "downloading") return TrayUpdateItem{fmt::format("正在下载更新{}", suffix), false};
  if (name == "paused") return TrayUpdateItem{fmt::format("更新下载已暂停{}，继续…", suffix), true};
  if (name == "verifying") return TrayUpdateItem{"正在校验更新包…", false};
  if (name == "ready") return TrayUpdateItem{fmt::format("重启更新到 {}", version.value_or("新版本")), true};
  if (name == "error") return TrayUpdateItem{"更新下载失败，查看…", true};
  if (name == "idle" || name == "checking" || name == "available" || name == "installing") {
    return TrayUpdateItem{std::nullopt, false};
  }
  return std::nullopt;
}

}  // namespace quarnelle
