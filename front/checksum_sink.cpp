// The frame checksum list: "<index> <pause_ms> <crc>" per frame, the CRC-32 (zlib's) of the
// scan-out's bytes, to a file or a stream.
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "front/crc32.h"
#include "front/frame_sink.h"

// The checksum is of the scan-out's bytes as little-endian RGB565, which is how the
// card holds them on this kind of processor.
static_assert(std::endian::native == std::endian::little);

namespace front {

namespace {

class ChecksumSink final : public FrameSink {
 public:
  explicit ChecksumSink(std::string path) : path_(std::move(path)) {}
  ~ChecksumSink() override {
    if (out_ != nullptr) std::fclose(out_);
  }
  bool wants_pixels(const pc::Scanout&) const override { return false; }

  bool open(std::string& error) override {
    const int fd = create(path_, error);
    if (fd < 0) return false;
    name_ = files().back().name();
    out_ = fdopen(fd, "w");
    if (out_ == nullptr) {
      error = describe(name_, errno);
      ::close(fd);
      return false;
    }
    return true;
  }

  bool add(const Frame& frame, std::string& error) override {
    const std::vector<uint8_t>& bytes = frame.scanout.pixels;
    const uint32_t crc = crc32(0, bytes.data(), bytes.size());
    char line[64];
    const int n = std::snprintf(
        line, sizeof line, "%llu %lu %08lx\n", static_cast<unsigned long long>(frame.index),
        static_cast<unsigned long>(frame.pause_ms), static_cast<unsigned long>(crc));
    if (std::fwrite(line, 1, static_cast<size_t>(n), out_) != static_cast<size_t>(n)) {
      error = describe(name_, errno);
      return false;
    }
    return true;
  }

  bool close(std::string& error) override {
    FILE* out = std::exchange(out_, nullptr);
    bool ok = !std::ferror(out);
    ok = std::fclose(out) == 0 && ok;
    if (!ok) error = describe(name_, errno != 0 ? errno : EIO);
    return ok;
  }

 private:
  std::string path_, name_;
  FILE* out_ = nullptr;
};

}  // namespace

extern const OutputKind kChecksumsOutput = {
    "FILE",
    "one line per frame: its index, the pause after it in ms, and the\n"
    "CRC-32 of its pixels; '-' writes them to standard output and the\n"
    "demo's own output to standard error",
    true,
    false,
    [](const std::string& value, const SinkSettings&) -> std::unique_ptr<FrameSink> {
      return std::make_unique<ChecksumSink>(value);
    },
    nullptr,
    true,
};

}  // namespace front
