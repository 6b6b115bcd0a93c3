// The desktop program's entry point.
#include "app/gui/gui_app.h"

int main(int argc, char** argv) { return quarnelle::gui::run(argc, argv); }
