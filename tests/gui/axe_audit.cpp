#include "axe_audit.h"

#include <fstream>
#include <sstream>

namespace quarnelle::gui_test {
namespace {

// The script is the page's own dev dependency, installed by the build's
// `npm ci`; it runs as the body of the channel's function, as every eval does,
// so the page's Content-Security-Policy does not stand in its way.
const std::string& axe_source() {
  static const std::string source = [] {
    std::ifstream in(AXE_SCRIPT, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  return source;
}

// The WCAG rules count from "serious" up; the landmark and heading rules of
// axe's best practices (one main, landmarks not nested in others, unique
// names, content inside landmarks, no skipped heading level, a level-one
// heading, no empty heading) count at any impact.
constexpr const char* kAudit = R"JS(
  const wcag = await window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa'] },
    resultTypes: ['violations'],
  });
  const structure = await window.axe.run(document, {
    runOnly: { type: 'rule', values: [
      'landmark-one-main', 'landmark-no-duplicate-main', 'landmark-main-is-top-level',
      'landmark-banner-is-top-level', 'landmark-no-duplicate-banner',
      'landmark-contentinfo-is-top-level', 'landmark-no-duplicate-contentinfo', 'landmark-unique', 'region',
      'heading-order', 'page-has-heading-one', 'empty-heading'] },
    resultTypes: ['violations'],
  });
  const oneLine = (text) => (text || '').replace(/\s+/g, ' ').trim();
  return wcag.violations
      .filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .concat(structure.violations)
      .map((v) => ({
        rule: v.id, impact: v.impact, help: v.help, count: v.nodes.length,
        nodes: v.nodes.slice(0, 4).map((n) => n.target.join(' ') + ' — ' +
            oneLine(n.failureSummary).replace(/^Fix (any|all) of the following: /, '') +
            ' [' + oneLine(n.html).slice(0, 120) + ']'),
      }));)JS";

}  // namespace

AxeReport run_axe(AppProcess& app) {
  AxeReport report;
  if (app.eval("return typeof window.axe === 'object';") != true) {
    if (axe_source().empty()) {
      report.error = std::string("cannot read ") + AXE_SCRIPT;
      return report;
    }
    if (app.eval(axe_source() + "\n;return typeof window.axe === 'object';") != true) {
      report.error = "axe did not load in the page";
      return report;
    }
  }
  const Json found = app.eval(kAudit);
  if (!found.is_array()) {
    report.error = "axe did not run: " + found.dump();
    return report;
  }
  report.ran = true;
  for (const auto& v : found) {
    AxeViolation violation{
        v.value("rule", ""), v.value("impact", ""), v.value("help", ""), v.value("count", std::size_t{0}), {}};
    for (const auto& node : v.value("nodes", Json::array())) violation.nodes.push_back(node.get<std::string>());
    report.violations.push_back(std::move(violation));
  }
  return report;
}

std::string describe(const AxeReport& report) {
  if (!report.ran) return report.error;
  std::ostringstream text;
  for (const auto& v : report.violations) {
    text << v.rule << " (" << v.impact << ", " << v.count << " elements): " << v.help << "\n";
    for (const auto& node : v.nodes) text << "    " << node << "\n";
  }
  return text.str();
}

}  // namespace quarnelle::gui_test
