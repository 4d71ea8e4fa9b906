// Stands in for the web page's tests when the build cannot make or open the page.
#include <gtest/gtest.h>

TEST(WebPageTest, LeftOut) { GTEST_SKIP() << "the web page's tests need " WEB_MISSING; }
