/*
 * Exercises cancel flags looked up by a text key: registering a key hands out a cleared flag, and
 * a cancel sets the flag registered last under that key. It also covers a registry whose lock is
 * poisoned, the key texts built from ids, and a wait that ends on either a cancel or a stop
 * request.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shared/cancel.h"

namespace quarnelle {
namespace {

TEST(CancelRegistry, CancelsReachTheLatestRegistrationOnly) {
  CancelRegistry registry;
  EXPECT_FALSE(registry.is_cancel_requested("img:1"));

  // A cancel before anyone registered leaves the entry set...
  registry.request_cancel("img:1");
  EXPECT_TRUE(registry.is_cancel_requested("img:1"));
  // ...but the job that registers afterwards starts cleared.
  CancelFlag first = registry.register_cancel_flag("img:1");
  EXPECT_FALSE(first->load());
  EXPECT_FALSE(registry.is_cancel_requested("img:1"));

  CancelFlag second = registry.register_cancel_flag("img:1");
  registry.request_cancel("img:1");
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(first->load());  // replaced: the earlier job keeps its own flag
  EXPECT_TRUE(registry.is_cancel_requested("img:1"));
  EXPECT_FALSE(registry.is_cancel_requested("img:2"));
}

TEST(CancelRegistry, APoisonedLockMakesCancelsNoOps) {
  CancelRegistry registry;
  CancelFlag held = registry.register_cancel_flag("vid:3");
  registry.poison_lock_for_testing();
  registry.request_cancel("vid:3");
  EXPECT_FALSE(held->load());
  EXPECT_FALSE(registry.is_cancel_requested("vid:3"));
  // Registering still hands back a non-null, cleared flag here, so a job can start although
  // cancels no longer reach it.
  CancelFlag unstored = registry.register_cancel_flag("vid:4");
  ASSERT_TRUE(unstored);
  EXPECT_FALSE(unstored->load());
}

TEST(CancelRegistry, KeysAndWaiting) {
  EXPECT_EQ(shot_image_cancel_key(5), "img:5");
  EXPECT_EQ(chapter_images_cancel_key(6), "img-batch:6");
  EXPECT_EQ(shot_video_cancel_key(7), "vid:7");
  EXPECT_EQ(chapter_videos_cancel_key(8), "vid-batch:8");
  EXPECT_EQ(chapter_audios_cancel_key(9), "aud-batch:9");

  CancelRegistry registry;
  CancelFlag flag = registry.register_cancel_flag("aud-batch:9");
  std::stop_source never;
  // Declared after the registry and the flag, so it joins before they are destroyed. The cancel
  // may land before or during the wait; the flag stays set, so either way the wait returns true.
  std::jthread canceller([&] { registry.request_cancel("aud-batch:9"); });
  EXPECT_TRUE(wait_until_cancelled(flag, never.get_token(), std::chrono::milliseconds(1)));

  CancelFlag idle = registry.register_cancel_flag("aud-batch:10");
  std::stop_source stop;
  std::jthread stopper([&] { stop.request_stop(); });
  // Nobody cancels this key, so only the stop request can end the wait, which then returns false.
  EXPECT_FALSE(wait_until_cancelled(idle, stop.get_token()));
}

}  // namespace
}  // namespace quarnelle
