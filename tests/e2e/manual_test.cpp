// The four programs' manual pages, as the build wrote them: groff renders each without a
// warning, and each says what its program's --help says, word for word: the usage, every
// paragraph, every option and exit status with its text, each heading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/child.h"
#include "tests/front/xvfb.h"

namespace {

// Words joined by single spaces, whatever the white space between them was.
std::string collapsed(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

// What a terminal shows of groff's output: overstruck (bold) and underlined characters
// as themselves.
std::string plain(const std::string& rendered) {
  std::string out;
  for (const char c : rendered) {
    if (c == '\b') {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out += c;
  }
  return out;
}

// What --help says, in the pieces a manual page must hold too: the usage, each heading,
// each paragraph, each row of a table (its term and text together).
std::vector<std::string> pieces_of(const std::string& help) {
  std::vector<std::string> pieces;
  std::istringstream in(help);
  std::string piece;
  bool in_row = false, after_blank = true;
  for (std::string line; std::getline(in, line);) {
    const bool row_start = line.starts_with("  ") && line.size() > 2 && line[2] != ' ';
    const bool continued = line.starts_with("   ");
    // "Exit status:", after a blank line: the page's EXIT STATUS.
    const bool heading = after_blank && line.ends_with(":") && line[0] != ' ' &&
                         std::count(line.begin(), line.end(), ' ') < 2;
    after_blank = line.empty();
    if (line.empty() || row_start || heading || (in_row && !continued)) {
      if (!collapsed(piece).empty()) pieces.push_back(collapsed(piece));
      piece.clear();
      in_row = row_start;
    }
    if (line.starts_with("Usage: ")) line.erase(0, 7);
    if (heading) {
      line.pop_back();
      for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      pieces.push_back(line);
      continue;
    }
    piece += line + "\n";
  }
  if (!collapsed(piece).empty()) pieces.push_back(collapsed(piece));
  return pieces;
}

// The release's date, "2026-12-26", from debian/changelog's latest entry, as the pages
// carry it.
std::string release_date() {
  std::ifstream changelog(std::string(LIGHTNING_SOURCE_DIR) + "/debian/changelog");
  constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::string line; std::getline(changelog, line);) {
    if (!line.starts_with(" -- ")) continue;
    std::istringstream date(line.substr(line.find(">  ") + 3));
    std::string weekday, month;
    int day = 0, year = 0;
    date >> weekday >> day >> month >> year;
    const auto found = std::find(std::begin(kMonths), std::end(kMonths), month);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year,
                  static_cast<int>(found - std::begin(kMonths)) + 1, day);
    return text;
  }
  return "";
}

TEST(ManualPagesTest, EachPageRendersCleanlyAndSaysWhatItsProgramsHelpSays) {
  if (!fronttest::on_path("groff")) GTEST_SKIP() << "groff is not installed";
  char pattern[] = "/tmp/manual-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::pair<const char*, const char*> programs[] = {{"lightning", LIGHTNING_PROGRAM},
                                                          {"vbeinfo", VBEINFO_PROGRAM},
                                                          {"vbetest", VBETEST_PROGRAM},
                                                          {"lightning-capture", LIGHTNING_CAPTURE}};
  for (const auto& [name, program] : programs) {
    SCOPED_TRACE(name);
    e2e::Child child(program, {}, dir, {"--help"});
    ASSERT_EQ(child.exit_status(), 0);
    const std::string page = std::string(MANUAL_PAGES) + "/" + name + ".1";
    ASSERT_TRUE(std::filesystem::exists(page)) << page;
    // One line a paragraph (no line is broken, so no word is hyphenated); the warnings apart.
    const std::string rendered = e2e::command_output("groff -man -Tutf8 -ww -rLL=2000n '" + page +
                                                     "' 2>'" + dir + "/warnings'");
    std::ifstream warnings(dir + "/warnings");
    const std::string warned{std::istreambuf_iterator<char>(warnings), {}};
    EXPECT_EQ(warned, "");
    const std::string shown = collapsed(plain(rendered));
    ASSERT_NE(shown.find("NAME " + std::string(name) + " - "), std::string::npos) << shown;
    // What a manual page has besides the options: its files, exit statuses and examples,
    // and the release's date (the same sources, the same page).
    for (const char* section : {" FILES ", " EXIT STATUS ", " EXAMPLES "}) {
      EXPECT_NE(shown.find(section), std::string::npos) << section;
    }
    const std::string date = release_date();
    EXPECT_FALSE(date.empty());
    EXPECT_NE(shown.find(' ' + date + ' '), std::string::npos) << shown;
    const std::vector<std::string> pieces = pieces_of(child.output());
    EXPECT_GT(pieces.size(), 10u);
    for (const std::string& piece : pieces) {
      EXPECT_NE(shown.find(piece), std::string::npos) << "missing: " << piece << "\n" << shown;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
