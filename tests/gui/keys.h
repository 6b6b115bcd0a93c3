#pragma once
// Key presses in the program's window, as a keyboard makes them: through the X
// server's test extension (XTEST), so the window and its page get real key
// events. Kept apart from the harness, which the benches share without XTEST.

#include <string>

#include "gui_harness.h"

namespace quarnelle::gui_test {

// Presses a key in the window as a person does, through the X server's test
// extension (XTEST): the window gets the input focus, then the key goes down
// and up. `key` is an X keysym name ("Tab", "Return", "Escape", "space",
// "Down"), with modifiers before it ("shift+Tab", "alt+Up"). False when the
// key or the extension is unknown.
bool press_key(const XWindowInfo& window, const std::string& key);

}  // namespace quarnelle::gui_test
