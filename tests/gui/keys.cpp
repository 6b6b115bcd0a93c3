#include "keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quarnelle::gui_test {

bool press_key(const XWindowInfo& window, const std::string& key) {
  // A window that went meanwhile is no failure of the program under test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* display = XOpenDisplay(Xvfb::instance().display().c_str());
  if (!display) return false;
  // Closed on every way out.
  const std::unique_ptr<Display, int (*)(Display*)> connection(display, XCloseDisplay);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return false;
  std::vector<KeyCode> codes;  // the modifiers, then the key
  std::string rest = key;
  for (std::size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
    const std::string modifier = rest.substr(0, plus);
    rest = rest.substr(plus + 1);
    const KeySym sym = modifier == "shift"  ? XK_Shift_L
                       : modifier == "alt"  ? XK_Alt_L
                       : modifier == "ctrl" ? XK_Control_L
                                            : NoSymbol;
    if (sym == NoSymbol) return false;
    codes.push_back(XKeysymToKeycode(display, sym));
  }
  const KeySym sym = XStringToKeysym(rest.c_str());
  if (sym == NoSymbol) return false;
  codes.push_back(XKeysymToKeycode(display, sym));
  if (std::find(codes.begin(), codes.end(), KeyCode{0}) != codes.end()) return false;
  // No window manager runs on the test display: the test gives the focus.
  XSetInputFocus(display, window.id, RevertToParent, CurrentTime);
  for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) XTestFakeKeyEvent(display, *code, False, CurrentTime);
  XSync(display, False);
  return true;
}

}  // namespace quarnelle::gui_test
