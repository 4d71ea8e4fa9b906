// libFuzzer target: the image tool's reading of a linked program (dos-image) on arbitrary
// bytes, held in a buffer of exactly their size so that a read past them is a sanitizer
// report. Every input is either refused, with one line or more saying why, or read into an
// image the stub can load as it stands: its bytes within the first MiB, its memory whole
// 16-byte units that hold them, its entry in them and every relocated word inside them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extender/host/image.h"

namespace {

[[noreturn]] void found(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_image: %s%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> elf(data, data + size);
  dos_image::Image image;
  std::string error;
  if (!dos_image::read_elf(elf, image, error)) {
    if (error.empty() || error.back() != '\n' || error.find("\n\n") != std::string::npos ||
        error.front() == '\n') {
      found("a refusal without its lines: ", error);
    }
    return 0;
  }
  if (!error.empty()) found("read, yet with reasons: ", error);
  const size_t bytes = image.bytes.size();
  if (bytes > (size_t{1} << 20)) found("bytes past the first MiB: ", std::to_string(bytes));
  if (image.memory_size % 16 != 0 || image.memory_size < bytes) {
    found("memory that does not hold the bytes: ", std::to_string(image.memory_size));
  }
  if (image.entry >= bytes) found("an entry outside the bytes: ", std::to_string(image.entry));
  for (size_t i = 0; i < image.relocations.size(); ++i) {
    const uint32_t r = image.relocations[i];
    if (uint64_t{r} + 4 > bytes) found("a relocation outside the bytes: ", std::to_string(r));
    if (i > 0 && r < image.relocations[i - 1]) found("relocations out of order", "");
  }
  const std::vector<uint8_t> payload = dos_image::payload(image);
  if (payload.size() < 32 + bytes) found("a payload shorter than its bytes", "");
  if (dos_image::loaded_at(image, 0x00123450).size() != bytes) found("a load of other bytes", "");
  return 0;
}
