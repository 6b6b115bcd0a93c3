// The AI request registry: registration, early cancels, pruning by age and
// count, release by flag identity, and the UTF-16 offsets.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/ai_request_registry.h"
#include "runtime/clock.h"
#include "services/ai/request_registry.h"
#include "shared/command_error.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace std::chrono_literals;

// Checks how the registry keeps running AI requests and early cancels under one id. A registration
// yields a guard whose lifetime is that of the entry, and a cancel either sets the flag of a
// running request or leaves a marker that refuses the next registration once. The tests look
// straight into registry.entries to see what remains, and a manual clock decides the age of the
// markers.
class RegistryTest : public ::testing::Test {
 protected:
  // The result has three outcomes: an error, success without a guard, and success with one. That
  // is why callers check both guard and *guard before using it.
  Result<std::optional<AiRequestGuard>> acquire(std::string id) {
    return acquire_request_guard(registry, clock, std::optional<std::string>(std::move(id)));
  }
  // Counts the early cancels only; running requests sit in the same map and are left out.
  std::size_t markers() const {
    std::size_t n = 0;
    for (const auto& [id, entry] : registry.entries) n += std::holds_alternative<CancelledAiRequest>(entry);
    return n;
  }
  AiRequestRegistry registry;
  ManualClock clock;
};

TEST_F(RegistryTest, RequestIdsOfOneTo128NonBlankCharacters) {
  struct Case {
    std::string id;
    bool accepted;
  };
  // Length is counted in characters: 128 times 中 is 384 bytes and still accepted. The ideographic
  // space U+3000 counts as blank, so it cannot make up an id.
  const Case cases[] = {
      {std::string(128, 'a'), true}, {fmt::format("{:中>128}", ""), true}, {"x", true},
      {std::string(129, 'a'), false}, {"", false}, {"   ", false}, {"\u3000\t", false},
  };
  for (const auto& c : cases) {
    auto checked = validate_request_id(c.id);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.id;
    if (!checked) {
      EXPECT_EQ(display_app_error(checked.error()), "参数无效: request_id 须为 1–128 字符的非空字符串");
    }
    // Cancelling applies the same rule to the id as registering.
    EXPECT_EQ(cancel_registered_ai_request(registry, clock, c.id).has_value(), c.accepted);
  }
}

TEST_F(RegistryTest, NoIdNoGuard) {
  auto guard = acquire_request_guard(registry, clock, std::nullopt);
  ASSERT_TRUE(guard);
  // The call succeeded, but the optional inside is empty and nothing was registered.
  EXPECT_FALSE(*guard);
  EXPECT_TRUE(registry.entries.empty());
}

TEST_F(RegistryTest, CancelBeforeDuringAndAfterTheJob) {
  // Before: the registration is refused once, leaving nothing; the next runs.
  ASSERT_TRUE(cancel_registered_ai_request(registry, clock, "r1"));
  auto refused = acquire("r1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AppErrorKind::Cancelled);
  EXPECT_TRUE(registry.entries.empty());
  {
    auto guard = acquire("r1");
    ASSERT_TRUE(guard && *guard);
    EXPECT_FALSE((*guard)->cancel_flag()->load());
    // During: the flag is set and the entry stays running.
    ASSERT_TRUE(cancel_registered_ai_request(registry, clock, "r1"));
    EXPECT_TRUE((*guard)->cancel_flag()->load());
    // The id stays taken until the guard is gone, even though the request has already been
    // cancelled.
    auto twice = acquire("r1");
    ASSERT_FALSE(twice);
    EXPECT_EQ(display_app_error(twice.error()), "参数无效: 同一个 request_id 的调用已在进行");
  }
  EXPECT_TRUE(registry.entries.empty());  // released with the job
  // After: the cancel is remembered and stops the next job with that id.
  ASSERT_TRUE(cancel_registered_ai_request(registry, clock, "r1"));
  // The first call uses up the marker, so the second one succeeds.
  EXPECT_FALSE(acquire("r1"));
  EXPECT_TRUE(acquire("r1"));
}

TEST_F(RegistryTest, EarlyCancelsAgeOutAfter300Seconds) {
  ASSERT_TRUE(cancel_registered_ai_request(registry, clock, "old"));
  clock.advance(299s);
  // Without the renewal the marker would be 598 seconds old at the check below and gone; with it
  // the age is 299.
  ASSERT_TRUE(cancel_registered_ai_request(registry, clock, "old"));  // renews the instant
  clock.advance(299s);
  EXPECT_FALSE(acquire("old"));

  ASSERT_TRUE(cancel_registered_ai_request(registry, clock, "stale"));
  // At exactly 300 seconds the marker no longer counts.
  clock.advance(300s);
  auto guard = acquire("stale");
  ASSERT_TRUE(guard && *guard);
}

TEST_F(RegistryTest, AtMost256EarlyCancelsRemainNewestKept) {
  // Shows that the limit neither counts nor removes running requests.
  auto running = acquire("running");
  ASSERT_TRUE(running && *running);
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(cancel_registered_ai_request(registry, clock, fmt::format("id-{}", i)));
    // Gives each marker its own instant, so "newest" is well defined. All 300 fall within 300 ms,
    // so none is lost through age: 300 minus 256 removes id-0 to id-43.
    clock.advance(1ms);
  }
  EXPECT_EQ(markers(), 256u);
  EXPECT_FALSE(registry.entries.contains("id-43"));
  EXPECT_TRUE(registry.entries.contains("id-44"));
  EXPECT_TRUE(registry.entries.contains("running"));
}

TEST_F(RegistryTest, ALateReleaseLeavesAReplacedEntryAlone) {
  auto first = acquire("r");
  ASSERT_TRUE(first && *first);
  // Another job took the id meanwhile (the registry was rewritten).
  auto other = std::make_shared<std::atomic<bool>>(false);
  // Same id but a different flag. The guard must compare the flag and not just the id, or its
  // release would remove the entry of the other job.
  registry.entries.insert_or_assign("r", RunningAiRequest{other});
  first->reset();
  ASSERT_TRUE(registry.entries.contains("r"));
  EXPECT_EQ(std::get<RunningAiRequest>(registry.entries.at("r")).cancel_flag, other);
}

TEST_F(RegistryTest, PoisonedLockFailsRegistrationAndCancelButNotRelease) {
  auto guard = acquire("r");
  ASSERT_TRUE(guard && *guard);
  registry.mutex.poison();
  auto cancel = cancel_registered_ai_request(registry, clock, "r");
  ASSERT_FALSE(cancel);
  EXPECT_EQ(to_command_error(cancel.error()).code, "INTERNAL");
  EXPECT_EQ(cancel.error().text, "取消登记表锁异常: poisoned lock: another task failed inside");
  EXPECT_FALSE(acquire("s"));
  // The release has to work despite the poisoned lock; otherwise the id would stay registered
  // after its job had ended.
  guard->reset();
  EXPECT_TRUE(registry.entries.empty());
}

TEST(Utf16Units, CountsSurrogatePairsTwice) {
  // The middle character is one code point but two UTF-16 units. The first two code points
  // therefore give 1 + 2 = 3 units and all three give 4.
  const std::u32string text = U"a\U0001F600b";
  EXPECT_EQ(count_utf16_units(text, 2), 3u);
  EXPECT_EQ(count_utf16_units(text, 0), 0u);
  EXPECT_EQ(count_utf16_units(text, 3), 4u);
}

}  // namespace
