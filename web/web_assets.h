#pragma once
// The embedded front end and icons, generated at build time (web/CMakeLists.txt).

#include <string_view>

#include "ferrowick/shell/config.h"

// "index.html", "js/main.js", ...; nullptr when absent.
const ferrowick::shell::EmbeddedAsset* find_web_asset(std::string_view path);
// "32x32.png", "128x128.png"; nullptr when absent.
const ferrowick::shell::EmbeddedAsset* find_app_icon(std::string_view path);
