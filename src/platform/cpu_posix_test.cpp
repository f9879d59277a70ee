#include "platform/cpu.h"

#include <sched.h>


#include <gtest/gtest.h>

namespace m8 {
namespace {

// The count follows the affinity mask, not the machine: a process pinned
// to one processor (as taskset or a container does) sees one.
TEST(Processors, FollowTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int all = usableProcessorCount();
  EXPECT_EQ(all, CPU_COUNT(&saved));
  EXPECT_GE(all, 1);

  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = usableProcessorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(pinned, 1);
}

}  // namespace
}  // namespace m8
