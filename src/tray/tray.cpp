/*
 * Keeps a GTK menu and, on request, hands it to an indicator library found at run time. A chosen
 * item reaches on_tray_menu_event through its GTK signal and is mapped by id to one of the hooks.
 * Updater snapshots travel the other way: they become an item description, are compared with the
 * last one under a lock, and are applied to the menu on the main thread. The Tray holds its own
 * references to the menu, the update item and the indicator, and releases them when destroyed.
 */
#include "tray/tray.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "ferrowick/shell/main_thread.h"
#include "shared/logging.h"

namespace quarnelle {
namespace {

auto logger() { return module_logger("quarnelle_lib::tray"); }

constexpr const char* kIconName = "quarnelle-tray";
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// Entry points looked up by name, so the program starts without the library. The signatures are
// not checked by the compiler and have to match the C functions.
struct IndicatorLibrary {
  using NewWithPath = void* (*)(const char*, const char*, int, const char*);
  using SetStatus = void (*)(void*, int);
  using SetMenu = void (*)(void*, GtkMenu*);
  using SetTitle = void (*)(void*, const char*);
  NewWithPath new_with_path = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetTitle set_title = nullptr;
};

std::optional<IndicatorLibrary> load_indicator_library() {
  void* handle = nullptr;
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
  }
  if (!handle) return std::nullopt;  // kept loaded for the life of the process
  IndicatorLibrary lib;
  lib.new_with_path = reinterpret_cast<IndicatorLibrary::NewWithPath>(dlsym(handle, "app_indicator_new_with_path"));
  lib.set_status = reinterpret_cast<IndicatorLibrary::SetStatus>(dlsym(handle, "app_indicator_set_status"));
  lib.set_menu = reinterpret_cast<IndicatorLibrary::SetMenu>(dlsym(handle, "app_indicator_set_menu"));
  lib.set_title = reinterpret_cast<IndicatorLibrary::SetTitle>(dlsym(handle, "app_indicator_set_title"));
  // The title setter may be missing, and show_icon tests for it; the other three are
  // indispensable.
  if (!lib.new_with_path || !lib.set_status || !lib.set_menu) return std::nullopt;
  return lib;
}

// The indicator takes its icon from a file in a theme folder.
bool write_icon(std::span<const unsigned char> png, const std::filesystem::path& dir) {
  // The error is not read: if the folder is unusable the stream fails to open, and the final check
  // reports it.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::ofstream out(dir / (std::string(kIconName) + ".png"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Flushing before the test makes a failure to write the buffered bytes count too.
  return static_cast<bool>(out.flush());
}

// Owned by the signal connection, which deletes it when the handler is disconnected or the item is
// destroyed.
struct ItemBinding {
  Tray* tray;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* binding = static_cast<ItemBinding*>(data);
  binding->tray->on_tray_menu_event(binding->id);
}

GtkWidget* make_item(Tray* tray, const char* id, const char* text) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  // The id is held twice: here for finding items in the menu, and in the binding for the signal
  // handler. The widget frees this copy.
  g_object_set_data_full(G_OBJECT(item), "tray-id", g_strdup(id), g_free);
  g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemBinding{tray, id},
                        [](gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); },
                        GConnectFlags(0));
  gtk_widget_show(item);
  return item;
}

bool in_menu(GtkWidget* menu, GtkWidget* item) { return gtk_widget_get_parent(item) == menu; }

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(std::span<const unsigned char> icon_png, TrayHooks hooks) {
  if (icon_png.empty()) return fail(AppError::custom("应用图标未配置"));
  std::unique_ptr<Tray> tray(new Tray());
  tray->hooks_ = std::move(hooks);
  // Only a view is kept, so the caller's bytes must stay alive until show_icon has written them.
  tray->icon_png_ = icon_png;
  tray->menu_ = gtk_menu_new();
  // A new widget has a floating reference; sinking it makes the Tray an owner.
  g_object_ref_sink(tray->menu_);
  tray->show_item_ = make_item(tray.get(), "show", "显示窗口");
  tray->quit_item_ = make_item(tray.get(), "quit", "退出");
  // The update item exists from the start but joins the menu only when an
  // updater phase has a text for it.
  tray->update_item_ = make_item(tray.get(), "update-status", "");
  // Without a reference of its own the item would be destroyed when apply_update_item takes it out
  // of the menu. The other two items stay in the menu, which keeps them alive.
  g_object_ref_sink(tray->update_item_);
  gtk_widget_set_sensitive(tray->update_item_, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), tray->show_item_);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), tray->quit_item_);
  return tray;
}

Status Tray::show_icon(std::string icon_dir) {
  auto library = load_indicator_library();
  if (!library) return fail(AppError::custom("无法加载系统托盘库 libayatana-appindicator3"));
  if (!write_icon(icon_png_, icon_dir)) return fail(AppError::custom("无法写出托盘图标: " + icon_dir));
  // The icon is named without its extension and looked up in `icon_dir`, so the file must have
  // been written by now.
  indicator_ = library->new_with_path("com.quarnelle.app", kIconName, kCategoryApplicationStatus, icon_dir.c_str());
  if (!indicator_) return fail(AppError::custom("无法创建系统托盘图标"));
  if (library->set_title) library->set_title(indicator_, "Quarnelle");
  // The menu is attached before the status turns active, so the icon does not appear without one.
  library->set_menu(indicator_, GTK_MENU(menu_));
  library->set_status(indicator_, kStatusActive);
  return {};
}

std::optional<std::string> tray_icon_unavailable() {
  // The same shared connection the indicator would ask for; made here first
  // so that its failure is one line of ours instead of the library's warnings.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    // Gives back only the reference obtained here.
    g_object_unref(bus);
    return std::nullopt;
  }
  std::string reason = error ? error->message : "no session bus";
  if (error) g_error_free(error);
  return reason;
}

// The indicator is null if show_icon was not called or failed early, hence the checks.
Tray::~Tray() {
  if (update_item_) g_object_unref(update_item_);
  if (menu_) g_object_unref(menu_);
  if (indicator_) g_object_unref(indicator_);
}

void Tray::on_tray_menu_event(const std::string& id) {
  if (id == "show") {
    hooks_.recall_main_window("托盘菜单");
  } else if (id == "quit") {
    hooks_.quit();
  } else if (id == "update-status") {
    hooks_.recall_main_window("托盘更新项");
    // The phase is read at the moment of the click, since the label may lag behind it. An absent
    // hook gives a null value, which is handled like a phase other than "ready".
    const auto snapshot =
        hooks_.current_update_snapshot ? hooks_.current_update_snapshot() : nlohmann::ordered_json();
    // "ready" asks for the install and does not fall through to a download, even when the install
    // hook is empty; "error" or "paused" starts the download again.
    if (snapshot.is_object() && snapshot.value("phase", "") == "ready") {
      if (hooks_.emit_install_update) hooks_.emit_install_update();
    } else if (hooks_.start_retry_download) {
      hooks_.start_retry_download();
    }
  }
}

void Tray::on_tray_icon_event(const TrayIconEvent& event) {
  // The indicator protocol delivers no clicks on most desktops; where one
  // arrives, a left-button release brings the window back.
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayButton::Left &&
      event.state == TrayButtonState::Up) {
    hooks_.recall_main_window("托盘左键");
  }
}

void Tray::on_updater_state_for_tray(const nlohmann::ordered_json& snapshot) {
  auto item = tray_update_item(snapshot);
  // An unrecognised snapshot leaves the menu as it stands, unlike a known phase without text,
  // which removes the item.
  if (!item) return;
  {
    std::lock_guard guard(last_lock_);
    // The item starts outside the menu, so a first "idle" needs no work. Two snapshots that both
    // yield 42% post one change, because progress is compared as displayed text.
    const bool both_absent = !item->text && (!last_applied_ || !last_applied_->text);
    if (both_absent || (last_applied_ && *last_applied_ == *item)) return;
    last_applied_ = *item;
  }
  // Posted after the lock is released, with a copy of the item, because the caller's own ends with
  // this call.
  ferrowick::shell::run_on_main([this, item = *item] { apply_update_item(item); });
}

void Tray::apply_update_item(const TrayUpdateItem& item) {
  if (item.text) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(update_item_), item.text->c_str());
    gtk_widget_set_sensitive(update_item_, item.enabled);
    if (!in_menu(menu_, update_item_)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
      const int quit_position = g_list_index(children, quit_item_);
      g_list_free(children);
      // Inserting at the quit item's index pushes it down: with show at 0 and quit at 1, the
      // update item takes 1 and quit moves to 2.
      gtk_menu_shell_insert(GTK_MENU_SHELL(menu_), update_item_, quit_position);  // -1 appends
    }
  } else if (in_menu(menu_, update_item_)) {
    gtk_container_remove(GTK_CONTAINER(menu_), update_item_);
  }
}

void Tray::activate_item(const std::string& id) {
  for (GtkWidget* item : {show_item_, update_item_, quit_item_}) {
    const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tray-id"));
    // A greyed-out item is skipped, as a click on it would be.
    if (item_id && id == item_id && gtk_widget_get_sensitive(item)) gtk_menu_item_activate(GTK_MENU_ITEM(item));
  }
}

std::vector<std::string> Tray::menu_ids() const {
  std::vector<std::string> ids;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  for (GList* it = children; it; it = it->next) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(it->data), "tray-id"));
    ids.emplace_back(id ? id : "");
  }
  // Frees the list cells only; the widgets still belong to the menu.
  g_list_free(children);
  return ids;
}

std::string Tray::update_item_text() const {
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(update_item_));
  return label ? label : "";
}

bool Tray::update_item_enabled() const { return gtk_widget_get_sensitive(update_item_); }

void tray_retry_download(const std::function<std::expected<nlohmann::ordered_json, std::string>()>& start_download) {
  auto result = start_download();
  // The value of a successful start is dropped; only a failure leaves a trace, in the log.
  if (!result) logger()->warn("[updater] 托盘重试下载失败：{}", result.error());
}

}  // namespace quarnelle
