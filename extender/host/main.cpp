// dos-image ELF PAYLOAD: the build's step from a linked DOS program to the payload that the
// extender's stub includes, or the reasons it cannot work on DOS and exit status 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "extender/host/image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dos-image PROGRAM.elf PAYLOAD\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::fprintf(stderr, "dos-image: cannot read %s\n", argv[1]);
    return 1;
  }
  dos_image::Image image;
  std::string error;
  if (dos_image::read_elf(elf, image, error) && image.base != 0) {
    char base[16];
    std::snprintf(base, sizeof base, "%08x", static_cast<unsigned>(image.base));
    error = std::string("it is linked at ") + base + ", not at 0 where the stub expects it\n";
  }
  if (!error.empty()) {
    std::istringstream lines(error);
    for (std::string line; std::getline(lines, line);) {
      std::fprintf(stderr, "dos-image: %s cannot run on DOS: %s\n", argv[1], line.c_str());
    }
    return 1;
  }
  const std::vector<uint8_t> out = dos_image::payload(image);
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "dos-image: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
