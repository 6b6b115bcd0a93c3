#pragma once
// What the benches that drive the real window share: the program started as
// the first instance on fresh folders under the harness's Xvfb with its page
// ready, the page seeded through its bridge, waits on the page, the web
// process's memory and the median of a figure's runs. Built once as a small
// library (bench/CMakeLists.txt, quarnelle_window_bench) with the GUI test
// harness it stands on.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui_harness.h"

namespace quarnelle::window_bench {

using gui_test::AppProcess;
using gui_test::Json;

// The program on its own temporary folders, killed when the object goes.
class ProgramWindow {
 public:
  ProgramWindow();
  // Starts the program as the first instance (waiting while another holds
  // the port) and waits until its page has run its own start-up. False, with
  // the program's log on standard error, when it did not come up.
  bool start();
  AppProcess& app() { return app_; }

 private:
  gui_test::TempDir folder_;
  AppProcess app_;
};

// Runs `script` (an async function body) in the page and answers what it
// returned when `made` holds of it; otherwise says "<failure>: <answer>" on
// standard error and answers nothing.
std::optional<Json> seed(AppProcess& app, const std::string& script, const std::function<bool(const Json&)>& made,
                         const char* failure);
// A seeding script that answers the id of the work it made.
std::optional<long long> make_work(AppProcess& app, const std::string& script);

// Polls the page until `body` (an async function body) answers true.
bool wait_js(AppProcess& app, const std::string& body);

// Resident MiB of the web process `root` started (the first when there are
// several); 0 when there is none.
double web_process_mib(pid_t root);

// The middle value (the mean of the two middle ones); 0 when there are none.
double median(std::vector<double> values);

// The bench's one optional argument, a whole number of at least 1.
int count_argument(int argc, char** argv, int fallback);

// "met" or "NOT met", as the goal lines print it.
const char* verdict(bool met);

}  // namespace quarnelle::window_bench
