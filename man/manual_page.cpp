// Writes a program's manual page from the help it prints for --help, so that the two say
// the same: `manual_page PROGRAM FILE DATE`, run by the build for each of the four
// programs, DATE the release's (debian/changelog's latest entry).
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

#include "apps/pc_options.h"
#include "process/command_line.h"
#include "record/capture.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: manual_page PROGRAM FILE DATE\n", stderr);
    return 2;
  }
  const std::string_view program = argv[1];
  constexpr std::string_view kPrograms[] = {"lightning", "lightning-capture", "vbeinfo", "vbetest"};
  process::ProgramHelp help;
  if (program == "lightning-capture") {
    help = record::capture_help();
  } else {
    for (const apps::PcProgram* shown : {&apps::kLightning, &apps::kVbeinfo, &apps::kVbetest}) {
      if (program == shown->name) help = apps::pc_program_help(*shown);
    }
  }
  if (help.program.empty()) {
    std::fprintf(stderr, "manual_page: no program '%s'\n", argv[1]);
    return 2;
  }
  std::vector<std::string_view> related;
  for (const std::string_view other : kPrograms) {
    if (other != program) related.push_back(other);
  }
  std::ofstream page(argv[2], std::ios::binary | std::ios::trunc);
  page << process::manual_page(help, related, argv[3]);
  page.close();
  if (!page) {
    std::fprintf(stderr, "manual_page: %s cannot be written\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
