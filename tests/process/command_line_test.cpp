// A program's help as --help prints it (lines that fit 80 columns to the column, UTF-8
// counted by its characters, tables in a column, a term too wide for it above its text)
// and as its manual page renders it (roff's control characters escaped, options in bold
// and their values in italics).
#include "process/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

process::ProgramHelp fixture() {
  return {"tool",
          "a tool of the tests — nothing more",
          {"[--size N]", "[FILE]..."},
          {{"", {"First line.\nSecond line, after a forced break.", ".starts with a dot"}, {}},
           {"Options",
            {},
            {{"--size", "N", "how large; " + std::string(120, 'x') + " and a long word above"},
             {"-h, --help", "", "print this help"},
             {"--a-very-long-option-name", "builtin|FILE",
              "words that go under the column, not beside the term"}}},
           {"Exit status", {}, {{"0", "", "it's fine \\o/"}}}}};
}

TEST(HelpTest, TheTextFitsEightyColumnsWithItsTablesInAColumn) {
  const std::string text = process::help_text(fixture());
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Usage: tool [--size N] [FILE]...");
  for (const std::string& line : lines) {
    // The one word wider than a line stands alone on its own.
    if (line.find("xxxxxxxxxx") == std::string::npos) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
  EXPECT_NE(text.find("\n\nFirst line.\nSecond line, after a forced break.\n\n.starts"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nOptions:\n  --size N    how large;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  -h, --help  print this help\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  --a-very-long-option-name builtin|FILE\n"
                      "              words that go under the column, not beside the term\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nExit status:\n  0  it's fine \\o/\n"), std::string::npos) << text;
}

// Lines at their edges: a word whose line, with the space before it, ends at column 80
// stays on it and one that ends at 81 goes to the next; a character of UTF-8 takes one
// column whatever its bytes; a term exactly as wide as the table's widest column has its
// text beside it.
TEST(HelpTest, LinesAndColumnsBreakAtTheirExactEdges) {
  const std::string a39(39, 'a'), b40(40, 'b'), b41(41, 'b');
  std::string enye39, enye40;
  for (int i = 0; i < 39; ++i) enye39 += "\u00f1";
  enye40 = enye39 + "\u00f1";
  const std::string term26 = "--" + std::string(24, 't');
  const auto paragraph = [](std::string text) {
    return process::ProgramHelp{"tool", "", {}, {{"", {std::move(text)}, {}}}};
  };
  struct Case {
    process::ProgramHelp help;
    std::string expected;  // after the usage line and the blank line
  } cases[] = {
      {paragraph(a39 + " " + b40), a39 + " " + b40 + "\n"},
      {paragraph(a39 + " " + b41), a39 + "\n" + b41 + "\n"},
      {paragraph(enye39 + " " + b40), enye39 + " " + b40 + "\n"},
      {paragraph(enye40 + " " + b40), enye40 + "\n" + b40 + "\n"},
      {{"tool", "", {}, {{"", {}, {{"-h", "", "short"}, {term26, "", "beside it"}}}}},
       "  -h" + std::string(26, ' ') + "short\n  " + term26 + "  beside it\n"},
  };
  for (const Case& c : cases) {
    const std::string text = process::help_text(c.help);
    EXPECT_EQ(text, "Usage: tool\n\n" + c.expected);
  }
}

TEST(HelpTest, TheManualPageEscapesWhatRoffWouldTakeForItsOwn) {
  const std::string_view related[] = {"other", "third"};
  const std::string page = process::manual_page(fixture(), related);
  const char* const expected[] = {
      "\n.TH TOOL 1 ",
      "\n.SH NAME\ntool \\- a tool of the tests \\[u2014] nothing more\n",
      "\n.SH SYNOPSIS\n.B tool\n[\\fB\\-\\-size\\fR \\fIN\\fR] [\\fIFILE\\fR]...\n",
      "\n.SH \"DESCRIPTION\"\nFirst line.\n.br\nSecond line, after a forced break.\n.PP\n"
      "\\&.starts with a dot\n",
      "\n.SH \"OPTIONS\"\n.TP\n\\fB\\-\\-size\\fR \\fIN\\fR\nhow large;",
      "\n.TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nprint this help\n",
      "\\fB\\-\\-a\\-very\\-long\\-option\\-name\\fR \\fIbuiltin\\fR|\\fIFILE\\fR\n",
      "\n.SH \"EXIT STATUS\"\n.TP\n\\fB0\\fR\nit\\(aqs fine \\eo/\n",
      "\n.SH \"SEE ALSO\"\n.BR other (1),\n.BR third (1)\n",
  };
  for (const char* part : expected)
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  // Nothing but ASCII: roff names every other character.
  for (const char c : page) EXPECT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << page;
}

TEST(HelpTest, CountsAreDigitsOnly) {
  const std::pair<const char*, const char*> rows[] = {
      {"12", ""},
      {"", "--n: '' is not a whole number"},
      {"-1", "--n: '-1' is not a whole number"},
      {"+1", "--n: '+1' is not a whole number"},
      {"3x", "--n: '3x' is not a whole number"},
      {"99999999999999999999", "--n: '99999999999999999999' is too large"},
  };
  for (const auto& [text, error] : rows) {
    uint64_t value = 0;
    EXPECT_EQ(process::parse_count("--n", text, value), error) << text;
  }
}

}  // namespace
