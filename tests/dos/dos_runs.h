// What the DOS suites share, whichever PC runs the programs (DOSBox, DOSBox-X, QEMU with
// FreeDOS): the batch file around a program, the texts a run leaves, the PC's own frame
// checksums to hold pictures against, and skipping a suite whose judge is missing.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/child.h"
#include "tests/whole_files.h"

namespace dostest {

namespace fs = std::filesystem;

constexpr const char* kFarewell = "Dedicado a Tobrel por supuesto!!!!!!!!";

// Whether a missing judge fails the test instead of skipping it: CI sets
// LIGHTNING_JUDGES_REQUIRED=1, as every judge's package is installed there.
inline bool judges_required() {
  const char* value = std::getenv("LIGHTNING_JUDGES_REQUIRED");
  return value != nullptr && std::string_view(value) == "1";
}

// Skips the test for `reason`, or fails it where the judges are required.
#define DOS_JUDGE_MISSING(reason)                                                      \
  do {                                                                                 \
    if (::dostest::judges_required()) {                                                \
      FAIL() << (reason) << " (LIGHTNING_JUDGES_REQUIRED=1: no judge may be missing)"; \
    }                                                                                  \
    GTEST_SKIP() << (reason);                                                          \
  } while (false)

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The lines of a text, CR LF or LF, without their ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Whether `text` is `before`, then `digits` hex digits (an address), then `after`.
inline bool with_address(const std::string& text, const std::string& before, size_t digits,
                         const std::string& after) {
  if (text.size() != before.size() + digits + after.size() || text.rfind(before, 0) != 0) {
    return false;
  }
  for (size_t i = 0; i < digits; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[before.size() + i]))) return false;
  }
  return text.compare(before.size() + digits, std::string::npos, after) == 0;
}

// Whether one of `lines` is `line`.
inline bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// Whether the text screen's rows (SCREEN.COM's, after its mode line) show `line`, a line
// longer than a row going on in the rows after it.
inline bool shows_line(const std::vector<std::string>& rows, const std::string& line) {
  for (size_t first = 1; first < rows.size(); ++first) {
    std::string text = rows[first];
    for (size_t next = first + 1; text.size() < line.size() && next < rows.size(); ++next) {
      text += rows[next];
    }
    if (text == line) return true;
  }
  return false;
}

// The batch file around the program's command: the exit status as ERRORLEVEL tells it
// (highest first, a label each: the form every shell here reads alike) in RC.TXT, the text
// screen after the program (SCREEN.COM) in SCREEN.TXT, and DOS's free memory before and
// after in MEM1.TXT and MEM2.TXT where the DOS has a MEM; `last` ends it. SCREEN.COM
// writes its file itself where `screen_names_its_file`, else through the shell's
// redirection.
inline std::string batch_for(const std::string& command, bool with_mem = true,
                             const std::string& last = "", bool screen_names_its_file = false) {
  const char* lines[] = {"@ECHO OFF",
                         "MEM > MEM1.TXT",
                         nullptr,
                         "IF ERRORLEVEL 71 GOTO OTHER",
                         "IF ERRORLEVEL 70 GOTO S70",
                         "IF ERRORLEVEL 3 GOTO OTHER",
                         "IF ERRORLEVEL 2 GOTO S2",
                         "IF ERRORLEVEL 1 GOTO S1",
                         "ECHO status 0 > RC.TXT",
                         "GOTO DONE",
                         ":S1",
                         "ECHO status 1 > RC.TXT",
                         "GOTO DONE",
                         ":S2",
                         "ECHO status 2 > RC.TXT",
                         "GOTO DONE",
                         ":S70",
                         "ECHO status 70 > RC.TXT",
                         "GOTO DONE",
                         ":OTHER",
                         "ECHO status other > RC.TXT",
                         ":DONE",
                         "SCREEN.COM > SCREEN.TXT",
                         "MEM > MEM2.TXT"};
  std::string text;
  for (const char* line : lines) {
    if (!with_mem && line != nullptr && std::string_view(line).rfind("MEM ", 0) == 0) continue;
    if (screen_names_its_file && line != nullptr &&
        std::string_view(line).rfind("SCREEN", 0) == 0) {
      line = "SCREEN.COM SCREEN.TXT";
    }
    text += (line != nullptr ? line : command) + std::string("\r\n");
  }
  if (!last.empty()) text += last + "\r\n";
  return text;
}

// The status line RC.TXT holds ("status 0"; FreeCOM's ECHO keeps the space before the
// redirection), or "none".
inline std::string status_in(const std::string& rc) {
  std::vector<std::string> lines = lines_of(rc);
  if (lines.empty()) return "none";
  lines[0].erase(lines[0].find_last_not_of(' ') + 1);
  return lines[0];
}

// The DOS programs a suite copies onto drive C:, from the DOS build.
inline std::vector<fs::path> dos_programs() {
  const fs::path build = LIGHTNING_DOS_BUILD;
  return {build / "LIGHTNIN.EXE",
          build / "VBEINFO.EXE",
          build / "VBETEST.EXE",
          build / "tests/dos/FAULT.EXE",
          build / "tests/dos/HANDLERS.EXE",
          build / "tests/dos/TWICE.EXE",
          build / "tests/dos/LOST.EXE",
          build / "tests/dos/DPMI.EXE",
          build / "tests/dos/SCREEN.COM"};
}

// The PC's checksums of the demo's first `count` frames (lightning-capture --framecrc, run
// in `dir`), in order, and its log; `error` says what failed.
struct PcChecksums {
  std::vector<std::string> crc;
  std::string log, error;
};

inline PcChecksums pc_checksums(const fs::path& dir, int count) {
  PcChecksums pc;
  fs::create_directories(dir);
  const std::string result = e2e::command_output(
      "cd '" + dir.string() + "' && '" LIGHTNING_CAPTURE "' --frames " + std::to_string(count) +
      " --framecrc frames.txt >capture.txt 2>&1 || echo failed; cat capture.txt");
  if (result.find("failed") != std::string::npos) {
    pc.error = "lightning-capture --framecrc: " + result;
    return pc;
  }
  for (const std::string& line : lines_of(testsupport::read_text(dir / "frames.txt"))) {
    std::istringstream fields(line);
    std::string index, pause, crc;
    fields >> index >> pause >> crc;
    pc.crc.push_back(crc);
  }
  pc.log = testsupport::read_text(dir / "log.txt");
  if (pc.crc.size() != static_cast<size_t>(count)) pc.error = "the PC's checksums are short";
  return pc;
}

// The DPMI answers program natively, on the PC with the video BIOS `video_bios` (empty for
// the built-in one): its lines, or empty with a failure.
inline std::vector<std::string> dpmi_answers_on_pc(const fs::path& dir,
                                                   const std::string& video_bios = "") {
  std::map<std::string, std::string> environment = {{"PC_FRONTEND", "headless"}};
  if (!video_bios.empty()) environment["PC_VIDEO_BIOS"] = video_bios;
  e2e::Child pc(DPMI_ON_PC, environment, dir.string(), {});
  pc.end_input();
  const int status = pc.exit_status();
  EXPECT_EQ(status, 0) << pc.errors();
  return status == 0 ? lines_of(pc.output()) : std::vector<std::string>{};
}

}  // namespace dostest
