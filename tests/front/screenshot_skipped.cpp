// Stands in for the screenshots' tests when the build left libpng out: the key says so.
#include <gtest/gtest.h>

#include "front/screenshot.h"

TEST(ScreenshotTest, LeftOutWithoutLibpng) {
  EXPECT_FALSE(front::screenshots_built_in());
  int next = 1;
  std::string error;
  EXPECT_EQ(front::write_screenshot(pc::Scanout{}, next, error), "");
  EXPECT_EQ(error, "built without libpng");
}
