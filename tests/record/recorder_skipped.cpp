// Stands in for the recorder's tests when the build has no frame checksums to check with.
#include <gtest/gtest.h>

TEST(Recorder, LeftOut) {
  GTEST_SKIP() << "the recorder's tests read frame checksums, and the build found no zlib";
}
