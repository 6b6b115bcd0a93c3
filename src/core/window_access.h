#pragma once
// What the desktop shell offers of its windows to code that holds an
// AppHandle. Headless set-ups have none. The shell derives from this class and
// adds the window operations its callers need; code that needs them lives in
// the desktop program (src/app/gui, src/tray) and asks the handle for them.

namespace quarnelle {

class WindowAccess {
 public:
  virtual ~WindowAccess() = default;
};

}  // namespace quarnelle
