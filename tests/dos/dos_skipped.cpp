// Stands in for the DOSBox suite when this machine cannot build or run the DOS programs.
#include <gtest/gtest.h>

TEST(DosBoxTest, LeftOut) { GTEST_SKIP() << "the DOS tests need " DOS_TESTS_NEED; }
