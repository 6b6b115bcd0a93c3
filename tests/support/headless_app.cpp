#include "support/headless_app.h"

#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

#include "commands/dispatch.h"

namespace quarnelle::testing {

std::shared_ptr<AppState> setup_headless_or_fail(const std::filesystem::path& data_dir,
                                                 std::shared_ptr<EventSink> events, SetupOptions options) {
  auto state = setup_headless(data_dir, std::move(events), std::move(options));
  if (!state) {
    std::string text = display_app_error(state.error());
    ADD_FAILURE() << "setup_headless failed: " << text;
    throw std::runtime_error("setup_headless failed: " + text);
  }
  return std::move(*state);
}

TestApp::TestApp(SetupOptions options) : own_dir_(std::make_unique<TempDataDir>()), data_dir_(own_dir_->path()) {
  state_ = setup_headless_or_fail(data_dir_, events, std::move(options));
}

TestApp::TestApp(const std::filesystem::path& data_dir, SetupOptions options) : data_dir_(data_dir) {
  state_ = setup_headless_or_fail(data_dir_, events, std::move(options));
}

// The state goes first (it stops the runtime), then the folder.
TestApp::~TestApp() { state_.reset(); }

CommandReply TestApp::invoke(std::string_view name, const nlohmann::ordered_json& args) const {
  return invoke_command(*state_, name, args);
}

CommandReply TestApp::invoke_as_window(std::string_view name, const nlohmann::ordered_json& args) const {
  return invoke_command_as_window(*state_, name, args);
}

std::shared_ptr<AppHandle> TestApp::handle() const { return find_app_handle(*state_); }

}  // namespace quarnelle::testing
