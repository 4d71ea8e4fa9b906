// One PNG per frame (libpng): frame-000000.png, frame-000001.png, ... in a directory, each
// the scan-out enlarged by the capture's scale (record/png_write.h: in a palette of its own
// colours when it has at most 256). A directory holds the frames of one capture, never a
// mix of two.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "record/frame_sink.h"
#include "record/output_module.h"
#include "record/outputs.h"
#include "record/png_write.h"

namespace record {

namespace {

// The index in a frame's file name (frame-000042.png), or -1 for any other name.
int64_t frame_index(std::string_view name) {
  constexpr std::string_view kPrefix = "frame-", kSuffix = ".png";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return -1;
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  uint64_t index = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.size() < 6 || ec != std::errc() || end != digits.data() + digits.size() ||
      index > INT64_MAX) {
    return -1;
  }
  return static_cast<int64_t>(index);
}

struct FrameFile {
  uint64_t index;
  std::string name;
};

// The frame files in `dir`, in no order; false, with errno, if it cannot be read.
bool list_frames(const std::string& dir, std::vector<FrameFile>& frames) {
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return false;
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    if (const int64_t index = frame_index(entry->d_name); index >= 0) {
      frames.push_back({static_cast<uint64_t>(index), entry->d_name});
    }
  }
  const int error = errno;
  closedir(listing);
  errno = error;
  return error == 0;
}

// The frames of one capture in a directory of them: a directory holding frames of an
// earlier capture is refused, unless they may be overwritten; then the new frames replace
// them and those beyond the new capture's last are removed once it succeeded.
class PngSink final : public FrameSink {
 public:
  PngSink(std::string dir, int scale, bool overwrite)
      : dir_(std::move(dir)), scale_(scale), overwrite_(overwrite) {}

  bool open(std::string& error) override {
    struct stat st;
    if (stat(dir_.c_str(), &st) != 0) {
      error = describe(dir_, errno);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      error = describe(dir_, ENOTDIR);
      return false;
    }
    std::vector<FrameFile> earlier;
    if (!list_frames(dir_, earlier)) {
      error = describe(dir_, errno);
      return false;
    }
    if (earlier.empty()) return true;
    if (!overwrite_) {
      error = dir_ + ": holds the frames of an earlier capture (" + std::to_string(earlier.size()) +
              " frame files); --overwrite replaces them";
      return false;
    }
    for (const FrameFile& frame : earlier) {
      const std::string path = dir_ + "/" + frame.name;
      if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file, so not replaced";
        return false;
      }
    }
    return true;
  }

  bool add(const Frame& frame, std::string& error) override {
    char name[40];
    std::snprintf(name, sizeof name, "/frame-%06llu.png",
                  static_cast<unsigned long long>(frame.index));
    const std::string path = dir_ + name;
    const int fd = create(path, error, PendingFile::Kind::plain);
    if (fd < 0) return false;
    FILE* out = fdopen(fd, "wb");
    if (out == nullptr) {
      error = describe(path, errno);
      ::close(fd);
      return false;
    }
    std::string message;
    bool ok = write_png(out, frame.scanout.width, frame.scanout.height, frame.pixels.data(), scale_,
                        row_, message);
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) error = path + ": " + (message.empty() ? std::strerror(errno) : message);
    if (ok) ++count_;
    return ok;
  }

  bool close(std::string&) override { return true; }

  void completed() override {
    std::vector<FrameFile> frames;
    if (!overwrite_ || !list_frames(dir_, frames)) return;
    for (const FrameFile& frame : frames) {
      const std::string path = dir_ + "/" + frame.name;
      struct stat st;
      if (frame.index >= count_ && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        unlink(path.c_str());
      }
    }
  }

 private:
  std::string dir_;
  int scale_;
  bool overwrite_;
  uint64_t count_ = 0;  // frames written
  std::vector<uint8_t> row_;
};

}  // namespace

// The module's entry (record/output_module.h).
extern "C" const OutputModule lightning_output_module = {
    [](const std::string& value, const SinkSettings& settings) -> std::unique_ptr<FrameSink> {
      return std::make_unique<PngSink>(value, settings.scale, settings.overwrite);
    },
    nullptr,
};

}  // namespace record
