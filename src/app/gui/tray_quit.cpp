// The tray's 退出 ends the program the way the page's own exit does: the
// page is asked first, so that typed text is saved or the person chooses
// (the question closing the window asks), and the page ends the program once
// that is settled. A page that cannot take the request (not loaded yet, its
// web process gone, hung) does not keep the program from ending: without its
// answer within a few seconds the program ends at once, as before.

#include <glib.h>

#include <memory>
#include <string>

#include "app/gui/app_config.h"
#include "app/gui/gui_app.h"

namespace quarnelle::gui {
namespace {

// The page's answer once it has taken the request; it ends the program
// itself after the person's answer (or stays, when they choose to).
constexpr std::string_view kTaken = "\"asking\"";
constexpr std::string_view kAskThePage =
    "const quit = window.__QUARNELLE_QUIT__;\n"
    "return typeof quit === 'function' ? quit() : 'absent';";
constexpr guint kPageAnswerLimitMs = 5000;
// A page that has not ended the program this long after taking the request
// is asking: its window comes back (it may sit minimised or hidden) so that
// the question is seen.
constexpr guint kShowQuestionAfterMs = 500;

struct PendingAnswer {
  GuiApp* app;
  bool answered = false;
};

gboolean end_unless_answered(gpointer data) {
  auto& pending = **static_cast<std::shared_ptr<PendingAnswer>*>(data);
  if (!pending.answered) {
    pending.answered = true;
    pending.app->shell->exit(0);
  }
  return G_SOURCE_REMOVE;
}

gboolean show_the_question(gpointer data) {
  auto& app = *static_cast<GuiApp*>(data);
  if (app.window_memory) app.window_memory->recall_main_window("托盘退出");
  return G_SOURCE_REMOVE;
}

void drop_pending(gpointer data) { delete static_cast<std::shared_ptr<PendingAnswer>*>(data); }

}  // namespace

void quit_from_tray(GuiApp& app) {
  ferrowick::shell::Window* window = app.shell->window(kMainWindowLabel);
  if (window == nullptr) return app.shell->exit(0);
  auto pending = std::make_shared<PendingAnswer>(PendingAnswer{&app});
  g_timeout_add_full(G_PRIORITY_DEFAULT, kPageAnswerLimitMs, end_unless_answered,
                     new std::shared_ptr<PendingAnswer>(pending), drop_pending);
  app.shell->evaluate_in_page(*window, std::string(kAskThePage), [pending](bool ok, std::string result) {
    if (pending->answered) return;
    pending->answered = true;
    if (!ok || result != kTaken) return pending->app->shell->exit(0);
    g_timeout_add(kShowQuestionAfterMs, show_the_question, pending->app);
  });
}

}  // namespace quarnelle::gui
