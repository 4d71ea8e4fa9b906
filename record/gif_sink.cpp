// The whole run as one looping animated GIF (giflib): the first frame whole, every later one
// as the rectangle that changed, drawn over the one before, in its own colours; each frame
// shown for its pause.
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "pc/video_card.h"
#include "pixels/xrgb8888.h"
#include "record/frame_sink.h"
#include "record/output_module.h"
#include "record/outputs.h"

namespace record {

namespace {

// An RGB565 colour in 8-bit channels, as the card's conversion widens them.
GifColorType widened(uint16_t key) {
  const uint32_t x = pixels::xrgb_of_rgb565(key);
  return {static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)};
}

// The screen's palette, in which a rectangle of more than 256 colours is drawn: every colour
// the demo shows exactly (black, the 31 other blues of a 5-bit channel widened to 8 bits,
// white), then a 6x6x6 colour cube so that any other colour has a near entry. Colours are looked up
// by their RGB565 value, each computed once.
class GifPalette {
 public:
  GifPalette() : lookup_(65536, -1) {
    for (int b = 0; b < 32; ++b) add(0, 0, static_cast<uint8_t>((b << 3) | (b >> 2)));
    add(255, 255, 255);
    for (int r = 0; r < 6; ++r) {
      for (int g = 0; g < 6; ++g) {
        for (int b = 0; b < 6; ++b) add(r * 51, g * 51, b * 51);
      }
    }
  }
  const std::array<GifColorType, 256>& colours() const { return colours_; }

  uint8_t index(uint16_t rgb565) {
    int16_t& slot = lookup_[rgb565];
    if (slot < 0) slot = nearest(rgb565);
    return static_cast<uint8_t>(slot);
  }

 private:
  void add(int r, int g, int b) {
    const GifColorType c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    const auto end = colours_.begin() + count_;
    const bool present = std::any_of(colours_.begin(), end, [&](const GifColorType& e) {
      return e.Red == c.Red && e.Green == c.Green && e.Blue == c.Blue;
    });
    if (!present && count_ < 256) colours_[count_++] = c;
  }

  int16_t nearest(uint16_t key) const {
    const GifColorType c = widened(key);
    int best = 0, best_distance = INT32_MAX;
    for (int i = 0; i < count_; ++i) {
      const int dr = c.Red - colours_[i].Red, dg = c.Green - colours_[i].Green,
                db = c.Blue - colours_[i].Blue;
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < best_distance) best = i, best_distance = distance;
    }
    return static_cast<int16_t>(best);
  }

  std::array<GifColorType, 256> colours_{};
  int count_ = 0;
  std::vector<int16_t> lookup_;
};

struct Rect {
  int x, y, width, height;
};

// The smallest rectangle holding every pixel that differs; a single pixel when none does,
// so that the frame still carries its pause.
Rect changed_rect(const std::vector<uint16_t>& before, const std::vector<uint16_t>& after,
                  int width, int height) {
  int top = -1, bottom = -1, left = width, right = -1;
  for (int y = 0; y < height; ++y) {
    const uint16_t* a = before.data() + static_cast<size_t>(y) * width;
    const uint16_t* b = after.data() + static_cast<size_t>(y) * width;
    if (std::memcmp(a, b, width * sizeof *a) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int l = 0, r = width - 1;
    while (a[l] == b[l]) ++l;
    while (a[r] == b[r]) --r;
    left = std::min(left, l);
    right = std::max(right, r);
  }
  if (top < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

class GifSink final : public FrameSink {
 public:
  GifSink(std::string path, int scale) : path_(std::move(path)), name_(path_), scale_(scale) {}
  ~GifSink() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  bool open(std::string& error) override {
    const int fd = create(path_, error);
    if (fd < 0) return false;
    name_ = files().back().name();
    int code = 0;
    gif_ = EGifOpenFileHandle(fd, &code);
    if (gif_ == nullptr) {
      ::close(fd);
      error = name_ + ": " + GifErrorString(code);
      return false;
    }
    EGifSetGifVersion(gif_, true);
    return true;
  }

  bool add(const Frame& frame, std::string& error) override {
    const int width = frame.scanout.width, height = frame.scanout.height;
    if (frame.index == 0) {
      width_ = width, height_ = height;
      if (!start(error)) return false;
    } else if (width != width_ || height != height_) {
      error = name_ + ": frame " + std::to_string(frame.index) +
              " has another size than the first, and a GIF has one size";
      return false;
    }
    take_colours(frame);
    const Rect rect = frame.index == 0 ? Rect{0, 0, width, height}
                                       : changed_rect(shown_, colours_, width, height);
    const bool ok = put_frame(rect, delay_cs(frame.pause_ms));
    std::swap(shown_, colours_);
    if (!ok) error = failure(gif_->Error);
    return ok;
  }

  bool close(std::string& error) override {
    int code = 0;
    const bool ok = EGifCloseFile(std::exchange(gif_, nullptr), &code) == GIF_OK;
    if (!ok) error = failure(code);
    return ok;
  }

 private:
  // What giflib's error code means; a failed write says why the system refused it.
  std::string failure(int code) const {
    const int error = errno;
    const bool written = code == E_GIF_ERR_WRITE_FAILED || code == E_GIF_ERR_DISK_IS_FULL;
    if (written && error != 0) return describe(name_, error);
    return name_ + ": " + GifErrorString(code);
  }

  // The screen with its palette, and the extension that makes the animation loop.
  bool start(std::string& error) {
    const int width = width_ * scale_, height = height_ * scale_;
    if (width > UINT16_MAX || height > UINT16_MAX) {
      error = name_ + ": a picture of " + std::to_string(width) + "x" + std::to_string(height) +
              " is too large for a GIF";
      return false;
    }
    ColorMapObject* map = GifMakeMapObject(256, palette_.colours().data());
    const bool ok = map != nullptr && EGifPutScreenDesc(gif_, width, height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    static constexpr GifByteType kLoop[] = {1, 0, 0};  // sub-block 1: loop count 0, forever
    if (!ok || EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(gif_, sizeof kLoop, kLoop) != GIF_OK ||
        EGifPutExtensionTrailer(gif_) != GIF_OK) {
      error = failure(gif_->Error);
      return false;
    }
    return true;
  }

  // The GIF compares and maps frames as RGB565 values: a 16-bit frame's own pixels, any
  // other's XRGB8888 reduced to the nearest such value.
  bool wants_pixels(const pc::Scanout& scanout) const override {
    return scanout.bits_per_pixel != 16;
  }
  void take_colours(const Frame& frame) {
    const size_t count = static_cast<size_t>(width_) * height_;
    colours_.resize(count);
    if (!wants_pixels(frame.scanout)) {
      std::memcpy(colours_.data(), frame.scanout.bytes().data(), count * sizeof(uint16_t));
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      const uint32_t x = frame.pixels[i];
      colours_[i] =
          static_cast<uint16_t>(((x >> 8) & 0xF800) | ((x >> 5) & 0x07E0) | ((x >> 3) & 0x1F));
    }
  }

  // GIF counts in hundredths of a second: each frame gets what brings the running total to
  // the true total rounded to the nearest hundredth, so it never strays by more than 5 ms.
  uint16_t delay_cs(uint32_t pause_ms) {
    true_ms_ += pause_ms;
    const uint64_t due = (true_ms_ + 5) / 10 - shown_cs_;
    const auto delay = static_cast<uint16_t>(std::min<uint64_t>(due, UINT16_MAX));
    shown_cs_ += delay;
    return delay;
  }

  // The rectangle's own colours, in the order they first appear, when it has at most 256:
  // each colour's local index in local_index_, the colours in local_keys_, and true.
  bool take_local_colours(const Rect& rect) {
    for (const uint16_t key : local_keys_) local_index_[key] = -1;
    local_keys_.clear();
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      const uint16_t* from = colours_.data() + static_cast<size_t>(y) * width_ + rect.x;
      for (int x = 0; x < rect.width; ++x) {
        if (local_index_[from[x]] >= 0) continue;
        if (local_keys_.size() == 256) return false;
        local_index_[from[x]] = static_cast<int16_t>(local_keys_.size());
        local_keys_.push_back(from[x]);
      }
    }
    return true;
  }

  // Each frame carries the colours of its rectangle as a local colour table when they are
  // at most 256: every pixel is then exact, and LZW's codes start only as wide as their
  // number needs, which on the demo's frames (a handful of colours each) saves a tenth of
  // the bytes of frames drawn in the screen's palette. A rectangle of more colours is drawn
  // in that palette, each colour its nearest entry. (Unchanged pixels as transparent were
  // measured too: they made every one of the demo's frames larger, so they are not used.)
  bool put_frame(const Rect& rect, uint16_t delay) {
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    const bool local = take_local_colours(rect);
    ColorMapObject* map = nullptr;
    if (local) {
      int size = 2;
      while (static_cast<size_t>(size) < local_keys_.size()) size *= 2;
      std::array<GifColorType, 256> colours{};
      for (size_t i = 0; i < local_keys_.size(); ++i) colours[i] = widened(local_keys_[i]);
      map = GifMakeMapObject(size, colours.data());
      if (map == nullptr) throw std::bad_alloc();
    } else {
      // giflib keeps a copy of the last frame's own colours, and lets go of it without
      // freeing it when a frame has none.
      GifFreeMapObject(gif_->Image.ColorMap);
      gif_->Image.ColorMap = nullptr;
    }
    const bool described =
        EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK &&
        EGifPutImageDesc(gif_, rect.x * scale_, rect.y * scale_, rect.width * scale_,
                         rect.height * scale_, false, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!described) return false;
    const int line = rect.width * scale_;
    row_.resize(line);
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      const uint16_t* from = colours_.data() + static_cast<size_t>(y) * width_ + rect.x;
      GifPixelType* to = row_.data();
      for (int x = 0; x < rect.width; ++x) {
        const auto index =
            static_cast<GifPixelType>(local ? local_index_[from[x]] : palette_.index(from[x]));
        for (int k = 0; k < scale_; ++k) *to++ = index;
      }
      for (int k = 0; k < scale_; ++k) {
        if (EGifPutLine(gif_, row_.data(), line) != GIF_OK) return false;
      }
    }
    return true;
  }

  std::string path_, name_;
  int scale_;
  GifFileType* gif_ = nullptr;
  int width_ = 0, height_ = 0;
  GifPalette palette_;
  std::vector<uint16_t> shown_, colours_;  // RGB565 of the last frame and of this one
  std::vector<int16_t> local_index_ = std::vector<int16_t>(65536, -1);  // by RGB565, or -1
  std::vector<uint16_t> local_keys_;  // the frame's colours as RGB565, by local index
  std::vector<GifPixelType> row_;
  uint64_t true_ms_ = 0, shown_cs_ = 0;
};

}  // namespace

// The module's entry (record/output_module.h).
extern "C" const OutputModule lightning_output_module = {
    [](const std::string& value, const SinkSettings& settings) -> std::unique_ptr<FrameSink> {
      return std::make_unique<GifSink>(value, settings.scale);
    },
    nullptr,
};

}  // namespace record
