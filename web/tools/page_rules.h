#pragma once
// Build tool part: the rules the core owns that the page applies too, written
// as TypeScript data from the core's own tables, so the page cannot keep a
// copy of its own that drifts: what each content type offers, the words by
// which 一键铺满 tells a material's picture type, and which characters are
// white space.

#include <string>

namespace quarnelle::tools {

// The text of web/src/api/generated/rules.ts.
std::string page_rules_text();

}  // namespace quarnelle::tools
