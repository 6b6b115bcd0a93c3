#pragma once
// The start every page test makes: the program as the first instance, its
// window mapped and its page's own start-up run (works list loaded).

#include <gtest/gtest.h>

#include "gui_harness.h"

namespace quarnelle::gui_test {

inline ::testing::AssertionResult started_with_window_and_page(AppProcess& app) {
  if (!app.start_first_instance()) return ::testing::AssertionFailure() << "not the first instance\n" << app.log();
  const bool mapped = wait_until([&] {
    auto window = find_x_window("Quarnelle", app.pid());
    return window && window->viewable;
  });
  if (!mapped) return ::testing::AssertionFailure() << "the window was not mapped\n" << app.log();
  if (!app.wait_page_ready()) return ::testing::AssertionFailure() << "the page did not get ready\n" << app.log();
  return ::testing::AssertionSuccess();
}

}  // namespace quarnelle::gui_test
