// Native message and file dialogs. Dialogs are modal to the calling window and
// answer their call when the user closes them; the main loop keeps running.

#include <gtk/gtk.h>

#include "ferrowick/shell/plugins.h"

namespace ferrowick::shell {
namespace {

using Json = nlohmann::ordered_json;

// What a dialog needs to answer its call later. It lives on the heap from the moment the dialog is
// shown until the response handler, which owns it from then on, has replied.
struct PendingDialog {
  CallReply reply;
  bool file_dialog = false;
  bool multiple = false;
};

// Accepts the options either nested under "options" or as the arguments themselves, as the page's
// alert and confirm send them. Anything but an object becomes an empty one, because value() throws
// on other JSON types.
Json options_of(const Json& args) {
  if (args.is_object() && args.contains("options") && args["options"].is_object()) return args["options"];
  return args.is_object() ? args : Json::object();
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // Closing the window by other means than a button gives another response code and so answers
  // false, like Cancel.
  pending->reply.ok(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  // Destroying the dialog here also means that this handler cannot run again with the freed
  // `pending`.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    // A cancelled choice is a successful null, which the page can tell from a failed call.
    pending->reply.ok(nullptr);
  } else if (pending->multiple) {
    Json paths = Json::array();
    // The caller owns both the list and its strings: each path is copied into the JSON before it
    // is freed, and the list cells go last.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) {
      paths.push_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    pending->reply.ok(paths);
  } else {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // The chooser gives null when the choice has no local path; g_free accepts that too.
    pending->reply.ok(name ? Json(name) : Json(nullptr));
    g_free(name);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Returns as soon as the dialog is shown; on_message_response sends the answer.
void show_message(PluginCall& c) {
  const Json options = options_of(c.args);
  const std::string message = options.value("message", "");
  const std::string buttons = options.value("buttons", "Ok");
  const bool two_buttons = buttons == "OkCancel" || buttons == "YesNo";
  // The message goes through "%s" so that a percent sign in it is not read as a format. With two
  // buttons GTK adds none of its own, since the labels are set below.
  GtkWidget* dialog = gtk_message_dialog_new(c.window.gtk_window(), GTK_DIALOG_MODAL,
                                             message_type(options.value("kind", "info")),
                                             two_buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", message.c_str());
  if (options.contains("title") && options["title"].is_string()) {
    gtk_window_set_title(GTK_WINDOW(dialog), options["title"].get<std::string>().c_str());
  }
  if (two_buttons) {
    const bool yes_no = buttons == "YesNo";
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.value("cancelButtonLabel", yes_no ? "否" : "取消").c_str(),
                          GTK_RESPONSE_CANCEL);
    // "Yes" also carries GTK_RESPONSE_OK, so both pairs of buttons are answered by the same test.
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.value("okButtonLabel", yes_no ? "是" : "确定").c_str(),
                          GTK_RESPONSE_OK);
  }
  // The reply moves into the heap object, so `c.reply` must not be used after this line.
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new PendingDialog{std::move(c.reply)});
  gtk_widget_show(dialog);
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& filter : options["filters"]) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.value("name", "").c_str());
    for (const auto& extension : filter.value("extensions", Json::array())) {
      if (extension.is_string()) {
        // The page sends bare extensions: "mp4" becomes the pattern "*.mp4".
        gtk_file_filter_add_pattern(gtk_filter, ("*." + extension.get<std::string>()).c_str());
      }
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// A scripted answer as the chooser would give it: one path (or null) for a
// single choice, a list for a multiple one.
Json scripted_answer(const Json& answer, bool multiple) {
  if (answer.is_null()) return nullptr;
  // For ["/a", "/b"] a multiple choice answers the whole list and a single one "/a"; a lone "/a"
  // asked for as multiple becomes ["/a"].
  const Json paths = answer.is_array() ? answer : Json::array({answer});
  if (multiple) return paths;
  return paths.empty() ? Json(nullptr) : paths.front();
}

void show_file_dialog(Shell& shell, PluginCall& c, bool save) {
  const Json options = options_of(c.args);
  const bool directory = options.value("directory", false);
  // Saving yields one path, so "multiple" is ignored for it.
  const bool multiple = !save && options.value("multiple", false);
  // A prepared answer replaces the dialog: it is sent at once and no widget is created.
  if (auto answer = shell.take_file_dialog_answer()) {
    c.reply.ok(scripted_answer(*answer, multiple));
    return;
  }
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(options.value("title", "").c_str(), c.window.gtk_window(), action,
                                                  "取消", GTK_RESPONSE_CANCEL, save ? "保存" : "打开",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
    const std::filesystem::path path = options["defaultPath"].get<std::string>();
    // For saving, "/home/u/a.txt" opens /home/u with a.txt filled in, and a bare "a.txt" sets only
    // the name. A path ending in a slash has no file name and is taken as the folder.
    if (save && path.has_filename()) {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    }
  }
  add_filters(chooser, options);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // `multiple` is kept because the response handler must choose between a list and a single path.
  auto* pending = new PendingDialog{std::move(c.reply), true, multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace

void register_dialog_plugin(Shell& shell) {
  shell.register_plugin_command("plugin:dialog|message", [](PluginCall& c) { show_message(c); });
  shell.register_plugin_command("plugin:dialog|open", [&shell](PluginCall& c) { show_file_dialog(shell, c, false); });
  shell.register_plugin_command("plugin:dialog|save", [&shell](PluginCall& c) { show_file_dialog(shell, c, true); });
}

}  // namespace ferrowick::shell
