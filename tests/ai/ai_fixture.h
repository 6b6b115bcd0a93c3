#pragma once
// A headless app on a manual clock with a fake chat vendor configured as the
// active chat provider, and helpers to lay out works, chapters and the story
// bible directly in the database.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brenlow/protocol/chat.h"
#include "runtime/clock.h"
#include "support/fake_vendor.h"
#include "support/headless_app.h"

namespace quarnelle::testing {

using ojson = nlohmann::ordered_json;

class AiTest : public ::testing::Test {
 protected:
  AiTest();
  ~AiTest() override;

  // A provider row pointing at the fake vendor ("/v1", OpenAI style, or
  // "/anthropic" when `anthropic`), enabled so that it is the active one.
  std::int64_t add_provider(bool anthropic = false, std::string_view model = "fake-model") const;

  std::int64_t add_work(std::string_view title, std::string_view content_type = "novel",
                        std::string_view genre = "", std::string_view summary = "") const;
  std::int64_t add_chapter(std::int64_t project_id, std::string_view title, std::string_view content,
                           std::int64_t order_index, std::string_view outline = "",
                           std::string_view summary = "") const;
  std::int64_t add_character(std::int64_t project_id, std::string_view name, std::string_view role = "",
                             std::string_view traits_json = "[]", std::string_view voice_id = "") const;

  void exec(std::string_view sql) const;
  std::int64_t count(std::string_view sql) const;
  std::string text(std::string_view sql) const;

  // The system and user contents of the last chat request.
  std::vector<brenlow::ChatMessage> last_messages() const;

  // A chat configuration of the fake vendor, for calling services directly.
  brenlow::ChatProviderConfig vendor_config() const;

  // Runs `work` on another thread, advancing the manual clock whenever the
  // work sleeps on it, until the work ends; answers its result.
  template <class Work>
  auto run_advancing(Work work) {
    auto future = std::async(std::launch::async, std::move(work));
    while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      if (clock->sleepers() > 0) clock->advance(std::chrono::seconds(5));
    }
    return future.get();
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  FakeVendor vendor;
  std::unique_ptr<TestApp> app_holder;
  TestApp& app;
  std::int64_t provider = 0;
};

// An OpenAI-style chat answer of `text`.
ScriptedAnswer chat_answer(const std::string& text);
// An OpenAI-style streamed answer of the pieces.
ScriptedAnswer stream_answer(const std::vector<std::string>& pieces);

}  // namespace quarnelle::testing
