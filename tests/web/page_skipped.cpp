// Stands in for the browser build's tests when this build cannot make or run them.
#include <gtest/gtest.h>

TEST(SKIPPED_SUITE, LeftOut) { GTEST_SKIP() << "these tests need " SKIPPED_NEED; }
