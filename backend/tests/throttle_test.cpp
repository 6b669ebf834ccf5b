// The sign-in and mail limits as plain logic: free failures, doubling delays, success and
// time clearing a key, and a sliding window of sends.

#include "account/throttle.hpp"

#include <gtest/gtest.h>

namespace qb::account {
namespace {

TEST(FailureThrottle, ClosesAKeyForDoublingDelaysAfterTheFreeFailures) {
  FailureThrottle t({.free_failures = 3,
                     .first_delay_ms = 1000,
                     .longest_delay_ms = 4000,
                     .forget_after_ms = 60000});
  std::int64_t now = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.wait_ms("a", now), 0);
    t.failed("a", now);
  }
  EXPECT_EQ(t.wait_ms("a", now), 0);
  // Each failure past the free ones waits twice as long, up to the longest delay.
  for (std::int64_t delay : {1000, 2000, 4000, 4000}) {
    t.failed("a", now);
    EXPECT_EQ(t.wait_ms("a", now), delay);
    EXPECT_EQ(t.wait_ms("other", now), 0);
    now += delay;
    EXPECT_EQ(t.wait_ms("a", now), 0);
  }
  t.succeeded("a");
  t.failed("a", now);
  EXPECT_EQ(t.wait_ms("a", now), 0);

  // A key quiet for longer than forget_after starts over.
  for (int i = 0; i < 4; ++i) t.failed("b", now);
  EXPECT_EQ(t.wait_ms("b", now), 1000);
  now += 60000;
  t.failed("b", now);
  EXPECT_EQ(t.wait_ms("b", now), 0);
}

TEST(SendLimit, AllowsSoManySendsPerKeyWithinASlidingWindow) {
  SendLimit limit(2, 1000);
  EXPECT_TRUE(limit.try_send("a", 0));
  EXPECT_TRUE(limit.try_send("a", 400));
  EXPECT_FALSE(limit.try_send("a", 900));
  EXPECT_TRUE(limit.try_send("b", 900));
  EXPECT_TRUE(limit.try_send("a", 1000));  // the first send has left the window
  EXPECT_FALSE(limit.try_send("a", 1300));
  EXPECT_TRUE(limit.try_send("a", 1400));
}

}  // namespace
}  // namespace qb::account
