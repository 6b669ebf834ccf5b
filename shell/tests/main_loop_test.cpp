// Tasks handed to a main loop run once and never outlive their source.

#include <gtest/gtest.h>

#include <memory>

#include "main_loop.hpp"

namespace qb {
namespace {

TEST(MainLoop, APostedTaskRunsOnceAndItsClosureIsFreedWhetherItRanOrWasDropped) {
  auto token = std::make_shared<int>(0);

  GMainContext* ran = g_main_context_new();
  post_to(ran, [token] { ++*token; });
  EXPECT_EQ(*token, 0);  // not before the loop turns
  while (g_main_context_iteration(ran, FALSE)) {
  }
  EXPECT_EQ(*token, 1);
  EXPECT_EQ(token.use_count(), 1);
  g_main_context_unref(ran);

  // A loop that ends with the task still queued destroys the source, and the closure with it.
  GMainContext* dropped = g_main_context_new();
  post_to(dropped, [token] { ++*token; });
  EXPECT_EQ(token.use_count(), 2);
  g_main_context_unref(dropped);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(*token, 1);
}

}  // namespace
}  // namespace qb
