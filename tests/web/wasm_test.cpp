// The PC's own tests that hold in a browser, built for WebAssembly by the browser build and
// run under Node.js, each in a process of its own as CTest runs the native ones (the
// program's module-level records start fresh each time). WEB_PC_TEST_PROGRAM, NODE and
// what the build lacked to make them come from the build.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/child.h"

namespace {

// Three cases need a real alias of the bank in the window (a write through one seen at once
// through the other), which a browser's memory cannot give; the window is kept in step
// instead (tests/pc/flat_memory_web_test.cpp).
const std::set<std::string> kNeedAnAlias = {
    "BiosTest.WindowAtEachBankAndPhysicalMappingShowTheSameMemory",
    "CardTest.BankBeyondMemoryIsIgnored",
    "EveryBios.ControlsLandInTheCardsRegisters/builtin",
};

// The program's cases, Suite.Name, as it lists them.
std::vector<std::string> listed_cases(const std::string& listing) {
  std::vector<std::string> cases;
  std::istringstream lines(listing);
  std::string suite;
  for (std::string line; std::getline(lines, line);) {
    const size_t end = line.find_first_of(" \t#", 2);
    if (line.starts_with("  ")) {
      cases.push_back(suite + line.substr(2, end == std::string::npos ? end : end - 2));
    } else if (!line.empty()) {
      suite = line.substr(0, line.find('.') + 1);
    }
  }
  return cases;
}

TEST(WebPcTest, ThePcsTestsInWebAssembly) {
  if (std::string_view(WEB_PC_TESTS_NEED) != "")
    GTEST_SKIP() << "these tests need " WEB_PC_TESTS_NEED;
  const std::string dir = testing::TempDir();
  e2e::Child list(NODE, {}, dir, {WEB_PC_TEST_PROGRAM, "--gtest_list_tests"});
  ASSERT_EQ(list.exit_status(), 0) << list.errors();
  const std::vector<std::string> cases = listed_cases(list.output());
  ASSERT_FALSE(cases.empty()) << list.output();
  int ran = 0;
  for (const std::string& name : cases) {
    if (kNeedAnAlias.count(name) != 0) continue;
    e2e::Child one(NODE, {}, dir, {WEB_PC_TEST_PROGRAM, "--gtest_filter=" + name});
    EXPECT_EQ(one.exit_status(), 0) << name << " failed in WebAssembly:\n"
                                    << one.output() << one.errors();
    ++ran;
  }
  EXPECT_GT(ran, 0);
}

}  // namespace
