#include "ferrowick/shell/test_control.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "ferrowick/shell/main_thread.h"
#include "shared/logging.h"

namespace ferrowick::shell {
namespace {

using Json = nlohmann::ordered_json;

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < (1u << 20) && ::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

Json window_state(Window& window) {
  Json out;
  out["visible"] = window.is_visible();
  out["minimized"] = window.is_minimized();
  const auto position = window.outer_position();
  const auto size = window.outer_size();
  out["x"] = position ? position->x : 0;
  out["y"] = position ? position->y : 0;
  out["width"] = size ? size->w : 0;
  out["height"] = size ? size->h : 0;
  return out;
}

// Runs on the listener thread; hands the work to the main thread and waits.
Json serve_request(Shell& shell, const std::string& label, const TestControlOps& extra_ops,
                   const Json& request) {
  auto promise = std::make_shared<std::promise<Json>>();
  auto future = promise->get_future();
  const std::string op = request.value("op", "");
  const std::string script = request.value("script", "");
  run_on_main([&shell, &extra_ops, label, op, script, request, promise] {
    if (auto extra = extra_ops.find(op); extra != extra_ops.end()) return promise->set_value(extra->second(request));
    Window* window = shell.window(label);
    if (!window) return promise->set_value(Json{{"ok", false}, {"error", "no window"}});
    if (op == "window") return promise->set_value(window_state(*window));
    if (op == "dialog") {
      shell.answer_next_file_dialog(request.contains("answer") ? request["answer"] : Json(nullptr));
      return promise->set_value(Json{{"ok", true}});
    }
    if (op != "eval") return promise->set_value(Json{{"ok", false}, {"error", "unknown op"}});
    shell.evaluate_in_page(*window, script, [promise](bool ok, std::string result) {
      Json answer{{"ok", ok}};
      if (ok) {
        answer["result"] = Json::parse(result, nullptr, false);
      } else {
        answer["error"] = result;
      }
      promise->set_value(std::move(answer));
    });
  });
  return future.get();
}

}  // namespace

void start_test_control(Shell& shell, const std::string& socket_path, std::string window_label,
                        TestControlOps extra_ops) {
  if (socket_path.empty()) return;
  auto logger = quarnelle::module_logger("ferrowick::shell");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || socket_path.size() >= sizeof(address.sun_path)) {
    logger->warn("test control unavailable");
    if (fd >= 0) ::close(fd);
    return;
  }
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ::unlink(socket_path.c_str());
  const mode_t old_mask = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 16) != 0) {
    logger->warn("test control cannot listen on {}", socket_path);
    ::close(fd);
    return;
  }
  std::thread([&shell, fd, label = std::move(window_label), ops = std::move(extra_ops)] {
    for (;;) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const Json request = Json::parse(read_line(client), nullptr, false);
      const Json answer = request.is_object() ? serve_request(shell, label, ops, request)
                                              : Json{{"ok", false}, {"error", "bad request"}};
      write_all(client, answer.dump() + "\n");
      ::close(client);
    }
  }).detach();
}

}  // namespace ferrowick::shell
