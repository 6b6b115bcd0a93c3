#pragma once
// The tray icon and its menu: "显示窗口", the update item while there is
// something to say about an update, and "退出". The indicator library is
// loaded at run time (libayatana-appindicator3, else libappindicator3).
//
// Threads: create and the menu run on the main thread; on_updater_state may
// be called from any thread and hands menu changes to the main thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <expected>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"
#include "tray/tray_text.h"

typedef struct _GtkWidget GtkWidget;

namespace quarnelle {

struct TrayHooks {
  std::function<void(const std::string& reason)> recall_main_window;
  std::function<void()> quit;                   // exit with code 0
  std::function<nlohmann::ordered_json()> current_update_snapshot;
  std::function<void()> start_retry_download;   // runs tray_retry_download, not awaited
  std::function<void()> emit_install_update;    // "tray:install-update"
};

enum class TrayButton { Left, Right, Middle, Other };
enum class TrayButtonState { Down, Up };
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Up;
};

class Tray {
 public:
  // The menu with its items; "应用图标未配置" when `icon_png` is empty. The
  // icon is not shown yet: see show_icon.
  static Result<std::unique_ptr<Tray>> create(std::span<const unsigned char> icon_png, TrayHooks hooks);
  ~Tray();

  // Shows the icon with the menu through the indicator library. Fails when
  // the library cannot be loaded or the icon cannot be written to `icon_dir`
  // or made.
  Status show_icon(std::string icon_dir);

  void on_tray_menu_event(const std::string& id);
  void on_tray_icon_event(const TrayIconEvent& event);
  void on_updater_state_for_tray(const nlohmann::ordered_json& snapshot);
  // Chooses a menu item as the user would (activates the real item).
  void activate_item(const std::string& id);

  // The menu as it stands (ids top to bottom) and the update item; for tests.
  std::vector<std::string> menu_ids() const;
  std::string update_item_text() const;
  bool update_item_enabled() const;

 private:
  Tray() = default;
  void apply_update_item(const TrayUpdateItem& item);

  TrayHooks hooks_;
  std::span<const unsigned char> icon_png_;
  void* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* show_item_ = nullptr;
  GtkWidget* update_item_ = nullptr;
  GtkWidget* quit_item_ = nullptr;
  std::mutex last_lock_;
  std::optional<TrayUpdateItem> last_applied_;
};

// Why this desktop has nowhere to show a tray icon, or nullopt when it has:
// the indicator speaks to the tray over the session bus, so without one
// (a server, a bare X session, a container) it could only warn.
std::optional<std::string> tray_icon_unavailable();

// Starts or resumes the update download; a failure is logged with the
// target quarnelle_lib::tray. Meant for a worker thread.
void tray_retry_download(const std::function<std::expected<nlohmann::ordered_json, std::string>()>& start_download);

}  // namespace quarnelle
