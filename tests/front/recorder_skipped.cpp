// Stands in for the capture's tests when the build left the capture out.
#include <gtest/gtest.h>

TEST(CAPTURE_SUITE, LeftOut) {
  GTEST_SKIP() << "the capture needs libpng, giflib and zlib, and the build found not all three";
}
