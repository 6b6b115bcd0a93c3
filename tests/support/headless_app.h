#pragma once
// A headless set-up in a temporary data directory, for tests that drive the
// core through its commands:
//
//   TestApp app;                                   // set up in a fresh dir
//   auto reply = app.invoke("get_config", {{"key", "theme"}});
//   EXPECT_EQ(reply.value, "light");
//   app.events->wait_for("media://task-progress", 1);
//
// The data directory is <temp>/data, so set-up itself creates it. Files can
// be placed there before set-up with TestDataDir + TestApp(dir) (start-up
// repairs, key files).

#include <filesystem>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/setup.h"
#include "commands/command_reply.h"
#include "runtime/clock.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {

// A temporary folder whose data directory (<temp>/data) does not exist yet.
class TempDataDir {
 public:
  TempDataDir() : data_dir_(root_.path() / "data") {}
  const std::filesystem::path& path() const { return data_dir_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return data_dir_ / relative; }

 private:
  TempDir root_{"quarnelle-data"};
  std::filesystem::path data_dir_;
};

// Sets up in `data_dir`, failing the current test (and throwing) when set-up
// fails.
std::shared_ptr<AppState> setup_headless_or_fail(const std::filesystem::path& data_dir,
                                                 std::shared_ptr<EventSink> events, SetupOptions options = {});

class TestApp {
 public:
  // A fresh data directory of its own.
  explicit TestApp(SetupOptions options = {});
  // An existing data directory (which must outlive the app).
  explicit TestApp(const std::filesystem::path& data_dir, SetupOptions options = {});
  ~TestApp();

  CommandReply invoke(std::string_view name,
                      const nlohmann::ordered_json& args = nlohmann::ordered_json::object()) const;
  // The command as the window calls it: through the dispatcher, the answer
  // taken as JSON text where the command writes one. Waits for the reply.
  CommandReply invoke_as_window(std::string_view name,
                                const nlohmann::ordered_json& args = nlohmann::ordered_json::object()) const;

  AppState& state() const { return *state_; }
  std::shared_ptr<AppHandle> handle() const;
  const std::filesystem::path& data_dir() const { return data_dir_; }

  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();

 private:
  std::unique_ptr<TempDataDir> own_dir_;
  std::filesystem::path data_dir_;
  std::shared_ptr<AppState> state_;
};

}  // namespace quarnelle::testing
