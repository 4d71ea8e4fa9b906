// The frame checksum list (record/checksums.h), one line per frame, to a file or a stream.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "record/checksums.h"
#include "record/frame_sink.h"
#include "record/outputs.h"

namespace record {

namespace {

// Writes each frame's text line through a buffered stdio stream. open() must succeed before add()
// or close(), which use the stream unchecked. close() gives the final verdict on the writes, while
// the destructor only releases a stream that close() never took.
class ChecksumSink final : public FrameSink {
 public:
  explicit ChecksumSink(std::string path) : path_(std::move(path)) {}
  ~ChecksumSink() override {
    if (out_ != nullptr) std::fclose(out_);
  }
  // The checksum is taken from the scan-out's own bytes.
  bool wants_pixels(const pc::Scanout&) const override { return false; }

  bool open(std::string& error) override {
    const int fd = create(path_, error);
    if (fd < 0) return false;
    name_ = files().back().name();
    out_ = fdopen(fd, "w");
    if (out_ == nullptr) {
      // Described before ::close, which may change errno; without a stream, the descriptor has to
      // be closed by hand.
      error = describe(name_, errno);
      ::close(fd);
      return false;
    }
    return true;
  }

  bool add(const Frame& frame, std::string& error) override {
    const std::string line = checksum_line(frame);
    if (std::fwrite(line.data(), 1, line.size(), out_) != line.size()) {
      error = describe(name_, errno);
      return false;
    }
    return true;
  }

  bool close(std::string& error) override {
    // Cleared first, so that the destructor cannot close the stream again.
    FILE* out = std::exchange(out_, nullptr);
    bool ok = !std::ferror(out);
    // Flushes what is still buffered, so it can fail after every add() succeeded; it stands left
    // of && to run even after an earlier error.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) error = describe(name_, errno != 0 ? errno : EIO);
    return ok;
  }

 private:
  std::string path_, name_;
  FILE* out_ = nullptr;
};

const OutputKind kChecksumsOutput = {
    "FILE",
    "one line per frame: its index, the pause after it in ms, and the "
    "CRC-32 of its pixels; '-' writes them to standard output and the "
    "demo's own output to standard error",
    true,
    false,
    [](const std::string& value, const SinkSettings&) -> std::unique_ptr<FrameSink> {
      return std::make_unique<ChecksumSink>(value);
    },
    nullptr,
    true,
};

}  // namespace

// Without extern, a const at namespace scope would be local to its file.
extern const OutputKind* const kChecksumsKind = &kChecksumsOutput;

}  // namespace record
