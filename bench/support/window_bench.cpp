#include "window_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quarnelle::window_bench {

ProgramWindow::ProgramWindow() : app_(folder_.path()) {}

bool ProgramWindow::start() {
  gui_test::Xvfb::instance();
  if (app_.start_first_instance() && app_.wait_page_ready()) return true;
  std::fprintf(stderr, "the program did not start\n%s", app_.log().c_str());
  return false;
}

std::optional<Json> seed(AppProcess& app, const std::string& script, const std::function<bool(const Json&)>& made,
                         const char* failure) {
  Json answer = app.eval(script);
  if (made(answer)) return answer;
  std::fprintf(stderr, "%s: %s\n", failure, answer.dump().c_str());
  return std::nullopt;
}

std::optional<long long> make_work(AppProcess& app, const std::string& script) {
  const auto work = seed(
      app, script, [](const Json& answer) { return answer.is_number(); }, "the work was not made");
  if (!work) return std::nullopt;
  return work->get<long long>();
}

bool wait_js(AppProcess& app, const std::string& body) {
  return gui_test::wait_until([&] { return app.eval(body) == true; });
}

double web_process_mib(pid_t root) {
  const auto web = gui_test::processes_named(root, "WebKitWebProces");
  return web.empty() ? 0 : gui_test::proc_status_number(web.front(), "VmRSS:") / 1024.0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int count_argument(int argc, char** argv, int fallback) {
  return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace quarnelle::window_bench
