// One PNG per frame (libpng): frame-000000.png, frame-000001.png, ... in a directory, each
// the scan-out enlarged by the capture's scale (pixels/png_write.h: in a palette of its own
// colours when it has at most 256). A frame of 8, 15 or 16 bits a pixel goes from its own
// pixels to that palette, never through XRGB8888 and back. A directory holds the frames of
// one capture, never a mix of two.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "pixels/png_write.h"
#include "pixels/xrgb8888.h"
#include "record/frame_names.h"
#include "record/frame_sink.h"
#include "record/output_module.h"
#include "record/outputs.h"

namespace record {

namespace {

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

// A frame's colours in the order they first appear, found from the card's own pixels, when
// it has at most 256: 8-bit entries by their DAC colour, 15- and 16-bit pixels by their
// value (each value one colour), and the runs of their palette entries, each run's colour
// looked up once.
class ScanoutPalette {
 public:
  static bool takes(const pc::Scanout& s) {
    return s.bits_per_pixel == 8 || s.bits_per_pixel == 15 || s.bits_per_pixel == 16;
  }

  // False when the frame has more colours than a palette holds.
  bool take(const pc::Scanout& s) {
    for (const uint16_t key : keys_) entry_of_key_[key] = -1;
    keys_.clear();
    colours_.clear();
    runs_.clear();
    if (s.bits_per_pixel == 8) {
      std::array<uint32_t, 256> lookup;
      pixels::xrgb_palette(s, lookup);
      return take_runs(s.bytes().data(), s, uint8_t{0xFF}, [&](uint16_t i) { return lookup[i]; });
    }
    const auto* values = reinterpret_cast<const uint16_t*>(s.bytes().data());
    if (s.bits_per_pixel == 16)
      return take_runs(values, s, uint16_t{0xFFFF}, pixels::xrgb_of_rgb565);
    return take_runs(values, s, uint16_t{0x7FFF}, pixels::xrgb_of_rgb555);
  }
  std::span<const uint32_t> colours() const { return colours_; }
  std::span<const pixels::EntryRun> runs() const { return runs_; }

 private:
  // The runs of each row; `mask` keeps the bits that choose the colour. Runs of two 8-bit
  // entries of one colour side by side are one.
  template <typename Pixel, typename Colour>
  bool take_runs(const Pixel* pixels, const pc::Scanout& s, Pixel mask, Colour colour_of) {
    for (int y = 0; y < s.height; ++y) {
      const Pixel* row = pixels + static_cast<size_t>(y) * s.width;
      for (int x = 0; x < s.width;) {
        const int end = pixels::run_end(row, x, s.width, mask);
        const int found = entry_of(static_cast<uint16_t>(row[x] & mask), colour_of);
        if (found < 0) return false;
        const auto length = static_cast<uint32_t>(end - x);
        if (x > 0 && runs_.back().entry == found) {
          runs_.back().length += length;
        } else {
          runs_.push_back({length, static_cast<uint8_t>(found)});
        }
        x = end;
      }
    }
    return true;
  }

  // The key's entry, its colour added when new; -1 when the palette is full. Two 8-bit
  // entries of one colour share a palette entry.
  template <typename Colour>
  int entry_of(uint16_t key, Colour colour_of) {
    int16_t& slot = entry_of_key_[key];
    if (slot >= 0) return slot;
    const uint32_t colour = colour_of(key);
    const auto same = std::find(colours_.begin(), colours_.end(), colour);
    if (same == colours_.end() && colours_.size() == 256) return -1;
    slot = static_cast<int16_t>(same - colours_.begin());
    if (same == colours_.end()) colours_.push_back(colour);
    keys_.push_back(key);
    return slot;
  }

  std::vector<int16_t> entry_of_key_ = std::vector<int16_t>(65536, -1);
  std::vector<uint16_t> keys_;  // those looked up in this frame
  std::vector<uint32_t> colours_;
  std::vector<pixels::EntryRun> runs_;
};

// The frames of one capture in a directory of them: a directory holding frames of an
// earlier capture is refused, unless they may be overwritten; then the new frames replace
// them and those beyond the new capture's last are removed once it succeeded.
class PngSink final : public FrameSink {
 public:
  PngSink(std::string dir, int scale, bool overwrite)
      : dir_(std::move(dir)), scale_(scale), overwrite_(overwrite) {}

  bool wants_pixels(const pc::Scanout& s) const override { return !ScanoutPalette::takes(s); }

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
    remove_abandoned(dir_, is_frame_name);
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
    bool ok = write_frame(out, frame.scanout, frame.pixels, message);
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) error = path + ": " + (message.empty() ? std::strerror(errno) : message);
    if (ok) ++count_;
    return ok;
  }

  bool close(std::string&) override { return true; }

  // In the frame's own palette when it has one, else from XRGB8888 (the recorder's, or
  // made here for a frame of more colours than a palette holds).
  bool write_frame(FILE* out, const pc::Scanout& s, const std::vector<uint32_t>& pixels,
                   std::string& message) {
    if (!ScanoutPalette::takes(s)) {
      return pixels::write_png(out, s.width, s.height, pixels.data(), scale_, row_, message);
    }
    if (palette_.take(s)) {
      return pixels::write_indexed_png(out, s.width, s.height, palette_.runs(), palette_.colours(),
                                       scale_, row_, message);
    }
    pixels::to_xrgb8888(s, xrgb_);
    return pixels::write_png(out, s.width, s.height, xrgb_.data(), scale_, row_, message);
  }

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
  ScanoutPalette palette_;
  std::vector<uint32_t> xrgb_;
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
