#pragma once
// An accessibility audit of the page as it is on screen: axe-core (the page's
// dev dependency) is put into the page through the control channel and run
// with the rules of WCAG 2 A and AA, of which critical and serious findings
// count, and with axe's landmark and heading rules, whose findings all count.

#include <cstddef>
#include <string>
#include <vector>

#include "gui_harness.h"

namespace quarnelle::gui_test {

struct AxeViolation {
  std::string rule;    // axe's rule id, e.g. "color-contrast"
  std::string impact;  // "critical" or "serious"; any for landmarks and headings
  std::string help;
  std::size_t count = 0;           // elements that fail the rule
  std::vector<std::string> nodes;  // the first few: selector — what fails
};

struct AxeReport {
  bool ran = false;
  std::string error;  // why the audit could not run
  std::vector<AxeViolation> violations;
};

// Audits the whole document of the program's page (axe is put in once per
// page load).
AxeReport run_axe(AppProcess& app);

// The report, one violation a paragraph, for a failure message.
std::string describe(const AxeReport& report);

}  // namespace quarnelle::gui_test
