#pragma once
// The generated application configuration: identity, the one window, the
// front end and its content-security policy, the media asset scope, the
// permission table and the opener's address scope. Built into the program;
// nothing here is read from disk or changed at run time.

#include <string>
#include <vector>

#include "ferrowick/shell/config.h"

namespace quarnelle::gui {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kIdentifier = "com.quarnelle.app";

ferrowick::shell::ShellConfig make_shell_config();

// The twelve globs over six media folders and their "dev-" twins.
std::vector<std::string> media_asset_scope();
// The 124 granted plugin commands, each for the window "main", local pages only.
std::vector<ferrowick::shell::PermissionGrant> permission_grants();
std::vector<std::string> opener_url_scope();

// The page may run only the program's own scripts, styles and fonts, show
// pictures and play media from the media scheme, and nothing from elsewhere.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; "
    "img-src 'self' asset: data:; media-src 'self' asset: blob:; connect-src 'self' asset:; "
    "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

}  // namespace quarnelle::gui
