#include "ferrowick/shell/main_thread.h"

#include <glib.h>

namespace ferrowick::shell {
namespace {

gboolean run_task_once(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task_once, new std::function<void()>(std::move(task)),
                  delete_task);
}

void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task_once,
                     new std::function<void()>(std::move(task)), delete_task);
}

}  // namespace ferrowick::shell
