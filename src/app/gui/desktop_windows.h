#pragma once
// The desktop program's window access for code that holds an AppHandle: the
// shell and its windows. Window operations run on the main thread
// (ferrowick::shell::run_on_main from other threads).

#include "core/window_access.h"
#include "ferrowick/shell/shell.h"

namespace quarnelle::gui {

class DesktopWindows final : public WindowAccess {
 public:
  explicit DesktopWindows(ferrowick::shell::Shell& shell) : shell_(shell) {}
  ferrowick::shell::Shell& shell() const { return shell_; }

 private:
  ferrowick::shell::Shell& shell_;
};

}  // namespace quarnelle::gui
