// The programs' whole-number values, and their help as --help prints it and as a manual
// page renders it.
#include "process/command_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "lightning_config.h"
#include "process/exit_status.h"
#include "process/own_lines.h"

namespace process {

namespace {

constexpr size_t kWidth = 80;         // --help's lines
constexpr size_t kIndent = 2;         // a table's rows
constexpr size_t kWidestColumn = 30;  // where a row's text starts at most
constexpr size_t kColumnGap = 2;      // between a row's term and its text

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Lines split at '\n'.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// Characters as a terminal counts them: UTF-8's continuation bytes take no column.
size_t columns(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// `lead`, then `words` filled into lines of at most kWidth columns, separated by one space
// (none after a lead that ends in a space); the lines after the first begin with `indent`
// spaces, and so does the first when `lead` is empty.
std::string fill(std::string lead, const std::vector<std::string>& words, size_t indent) {
  std::string text = lead.empty() ? std::string(indent, ' ') : std::move(lead);
  size_t column = columns(text);
  bool at_start = text.empty() || text.back() == ' ';
  for (const std::string& word : words) {
    if (!at_start && column + 1 + columns(word) > kWidth) {
      text += '\n';
      text.append(indent, ' ');
      column = indent;
      at_start = true;
    }
    if (!at_start) text += ' ', ++column;
    text += word;
    column += columns(word);
    at_start = false;
  }
  return text + "\n";
}

// Words joined by single spaces.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::string row_term(const HelpRow& row) {
  return row.value.empty() ? row.term : row.term + " " + row.value;
}

// Where a table's texts start: after its widest term, unless that is wider than is fit for
// every row (a wider term has its text on the next line).
size_t text_column(const std::vector<HelpRow>& rows) {
  size_t widest = 0;
  for (const HelpRow& row : rows) {
    const size_t width = kIndent + columns(row_term(row)) + kColumnGap;
    if (width <= kWidestColumn) widest = std::max(widest, width);
  }
  return widest == 0 ? kWidestColumn : widest;
}

// --- roff ---------------------------------------------------------------------------------

// Text as roff prints it: the escape character and every '-' escaped (so an option can be
// copied from the page as it reads), the ASCII quotes kept, and any other character than
// ASCII by its Unicode number.
std::string roff_characters(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\'') {
      out += "\\(aq";
    } else if (c == '`') {
      out += "\\(ga";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A UTF-8 sequence: its lead byte's high bits say how many bytes follow.
      const int follow = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      uint32_t code = c & (0x3F >> follow);
      for (int k = 0; k < follow && i + 1 < text.size(); ++k) code = code << 6 | (text[++i] & 0x3F);
      char name[16];
      std::snprintf(name, sizeof name, "\\[u%04X]", code);
      out += name;
    }
  }
  return out;
}

// The same as a line of its own, which must not begin with roff's control character.
std::string line_start(std::string text) {
  return text.starts_with('.') ? std::string("\\&").append(text) : text;
}

std::string roff(std::string_view text) { return line_start(roff_characters(text)); }

// A usage part or an option's value: its option names in bold, its words (what is to be
// given) in italics, the brackets and bars between them as they are.
std::string roff_usage(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto word_char = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '_';
    };
    if (!word_char(text[i])) {
      out += roff_characters(text.substr(i, 1));
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && word_char(text[end])) ++end;
    out += text[i] == '-' ? "\\fB" : "\\fI";
    out += roff_characters(text.substr(i, end - i));
    out += "\\fR";
    i = end;
  }
  return line_start(out);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string roff_paragraph(std::string_view paragraph) {
  std::string out;
  for (const std::string_view line : lines_of(paragraph)) {
    if (!out.empty()) out += ".br\n";
    out += roff(joined(words_of(line))) + "\n";
  }
  return out;
}

}  // namespace

std::string parse_count(std::string_view name, std::string_view text, uint64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return std::string(name) + ": '" + std::string(text) + "' is too large";
  }
  if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc() ||
      end != text.data() + text.size()) {
    return std::string(name) + ": '" + std::string(text) + "' is not a whole number";
  }
  return "";
}

std::string parse_scale(std::string_view name, std::string_view text, int& scale) {
  uint64_t n = 0;
  if (std::string error = parse_count(name, text, n); !error.empty()) return error;
  if (n < 1 || n > kMaxScale) {
    return std::string(name) + ": " + std::string(text) + " is out of range (1 to " +
           std::to_string(kMaxScale) + ")";
  }
  scale = static_cast<int>(n);
  return "";
}

OptionArgument split_option(std::string_view argument) {
  const size_t equals = argument.starts_with("--") ? argument.find('=') : std::string_view::npos;
  if (equals == std::string_view::npos) return {argument, std::nullopt};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

std::string_view option_value(const OptionArgument& option, int argc, const char* const argv[],
                              int& i) {
  if (option.attached) return *option.attached;
  return i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
}

std::string help_text(const ProgramHelp& help) {
  const std::string lead = "Usage: " + help.program;
  std::string text = fill(lead, help.usage, columns(lead) + 1);
  for (const HelpPart& part : help.parts) {
    text += '\n';
    if (!part.heading.empty()) text += part.heading + ":\n";
    for (size_t p = 0; p < part.paragraphs.size(); ++p) {
      if (p > 0) text += '\n';
      for (const std::string_view line : lines_of(part.paragraphs[p])) {
        text += fill("", words_of(line), 0);
      }
    }
    if (!part.paragraphs.empty() && !part.rows.empty()) text += '\n';
    const size_t column = text_column(part.rows);
    for (const HelpRow& row : part.rows) {
      std::string lead_in = std::string(kIndent, ' ') + row_term(row);
      if (columns(lead_in) + kColumnGap > column) {
        text += lead_in + '\n';
        lead_in.clear();
      } else {
        lead_in.resize(column, ' ');
      }
      text += fill(lead_in, words_of(row.text), column);
    }
  }
  return text;
}

std::string manual_page(const ProgramHelp& help, std::span<const std::string_view> related,
                        std::string_view date) {
  std::string page = ".\\\" The manual page of " + roff(help.program) +
                     ", written by the build from the program's own help text.\n";
  page += ".TH " + roff(upper(help.program)) + " 1 \"" + roff_characters(date) +
          "\" \"lightning " LIGHTNING_VERSION "\" \"User Commands\"\n";
  page += ".SH NAME\n" + roff(help.program) + " \\- " + roff(help.summary) + "\n";
  page += ".SH SYNOPSIS\n.B " + roff(help.program) + "\n";
  page += roff_usage(joined(help.usage)) + "\n";
  std::string section;
  for (const HelpPart& part : help.parts) {
    const std::string name = part.heading.empty() ? "DESCRIPTION" : upper(part.heading);
    bool begun = name != section;
    if (begun) page += ".SH \"" + roff(name) + "\"\n";
    section = name;
    for (const std::string& paragraph : part.paragraphs) {
      if (!begun) page += ".PP\n";
      page += roff_paragraph(paragraph);
      begun = false;
    }
    for (const HelpRow& row : part.rows) {
      std::string term;
      for (const std::string_view name_of : words_of(row.term)) {
        std::string_view bare = name_of;
        const bool comma = bare.ends_with(',');
        if (comma) bare.remove_suffix(1);
        if (!term.empty()) term += ' ';
        term.append("\\fB").append(roff_characters(bare)).append("\\fR").append(comma ? "," : "");
      }
      if (!row.value.empty()) term.append(" ").append(roff_usage(row.value));
      page.append(".TP\n").append(term).append("\n");
      page.append(roff(joined(words_of(row.text)))).append("\n");
    }
  }
  page += ".SH \"SEE ALSO\"\n";
  for (size_t i = 0; i < related.size(); ++i) {
    page += ".BR " + roff(related[i]) + " (1)" + (i + 1 < related.size() ? "," : "") + "\n";
  }
  return page;
}

std::string version_text(std::string_view program, std::string_view more) {
  std::string text = std::string(program) + " " LIGHTNING_VERSION "\n";
  text += "Copyright (c) 2026 The lightning developers, under the MIT licence.\n";
  return text.append(more);
}

int print_answer(std::string_view program, const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) {
    return exit_status::kNormal;
  }
  const int error = errno;
  begin_own_line();
  std::fprintf(stderr, "%.*s: standard output: %s\n", static_cast<int>(program.size()),
               program.data(), error != 0 ? std::strerror(error) : "cannot be written");
  return exit_status::kFailure;
}

}  // namespace process
