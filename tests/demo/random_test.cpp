// The demo's random source: its sequence from the seed the demo uses, and its unseeded state.
#include "demo/random.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DemoRandom, FirstDrawsAfterSeeding953) {
  demo_seed(953);
  for (int32_t expected : {23354, 25388, 31511, 27796, 14608, 29026}) {
    EXPECT_EQ(demo_random(), expected);
  }
}

TEST(DemoRandom, ReseedingRestartsTheSequence) {
  demo_seed(953);
  demo_random();
  demo_random();
  demo_seed(953);
  EXPECT_EQ(demo_random(), 23354);
}

TEST(DemoRandom, StateWrapsModulo2To32AndResultsStayIn15Bits) {
  // 0xFFFFFFFF * 1103515245 + 12345 = 0xBE39E1CC (mod 2^32): result 0x3E39.
  demo_seed(0xFFFFFFFFu);
  EXPECT_EQ(demo_random(), 0x3E39);
  for (int i = 0; i < 100000; i++) {
    int32_t r = demo_random();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

// The state is 1 until the first seeding. The check runs in a freshly started copy of this
// program, so no other test has seeded the source there.
TEST(DemoRandom, UnseededStateIsOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // States 0x41C67EA6 and 0x967EB0E7: results 0x41C6 and 0x167E.
  EXPECT_EXIT(std::exit(demo_random() == 0x41C6 && demo_random() == 0x167E ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

}  // namespace
