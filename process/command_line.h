// What the command lines of every program on the PC share: whole-number values, the
// largest scale a picture is asked for, and one description of a program's command line
// that is printed for --help and rendered as its manual page, so the two never differ.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// The largest whole-number enlargement of the card's picture a command line may ask for
// (a capture's pictures, a window's first size).
inline constexpr int kMaxScale = 16;

// A decimal count given for option `name`: digits only, no sign. The reason when it is not
// one ("--frames: 'x' is not a whole number"), else empty.
std::string parse_count(std::string_view name, std::string_view text, uint64_t& value);
// A scale given for option `name`: a count from 1 to kMaxScale. The reason when it is not
// one ("--scale: 17 is out of range (1 to 16)"), else empty.
std::string parse_scale(std::string_view name, std::string_view text, int& scale);

// One argument of a GNU-style command line, "--name=value" or a name alone ("--name",
// "-h"), whose value, for an option that takes one, is then the next argument.
struct OptionArgument {
  std::string_view name;
  std::optional<std::string_view> attached;  // what follows the '=' of "--name=value"
};
OptionArgument split_option(std::string_view argument);
// The value of the option `option` read from argv[i]: the one after its '=', else the next
// argument (and i moves on to it); empty when there is none.
std::string_view option_value(const OptionArgument& option, int argc, const char* const argv[],
                              int& i);

// One line of a table in the help: an option (or an exit status, a variable, a key) with
// the value it takes, and what it means.
struct HelpRow {
  std::string term;   // "--scale", "-h, --help", "70", "PC_FRONTEND"
  std::string value;  // what the term takes, "K", "FILE|-"; empty for none
  std::string text;   // words, wrapped where the help is printed
};

// A part of the help under its heading: paragraphs of words, then a table.
struct HelpPart {
  std::string heading;                  // "Options"; empty: the description
  std::vector<std::string> paragraphs;  // a '\n' in one ends its line there
  std::vector<HelpRow> rows;
};

struct ProgramHelp {
  std::string program;             // "lightning"
  std::string summary;             // what it is, in a few words: the manual's NAME line
  std::vector<std::string> usage;  // the command line after the program's name, in parts
  std::vector<HelpPart> parts;
};

// As --help prints it: "Usage: PROGRAM ..." and the parts, in lines of at most 80 columns.
std::string help_text(const ProgramHelp& help);

// The same as a manual page in section 1 (man(7)) of this version of the programs: NAME
// from the summary, SYNOPSIS from the usage, a section per part (the description's is
// DESCRIPTION, the others their heading in capitals), then SEE ALSO the `related` programs;
// dated `date` ("2026-12-26", the release's, so that the same sources give the same page).
std::string manual_page(const ProgramHelp& help, std::span<const std::string_view> related,
                        std::string_view date = "");

// What --version prints: "PROGRAM VERSION", the copyright and the licence, then `more`
// (whole lines) when given.
std::string version_text(std::string_view program, std::string_view more = "");

// The help or the version on standard output, flushed: the exit status, 0 once it is
// written, else 1 after a line on standard error saying why.
int print_answer(std::string_view program, const std::string& text);

}  // namespace process
