// The recorder front-end and run_capture(): each frame the program shows goes to the frame
// checksum list (zlib's CRC-32), to a PNG (libpng) and to an animated GIF (giflib). Outputs
// are written under temporary names and renamed only when the whole capture succeeded.
#include "front/recorder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "pc/clock.h"
#include "pc/machine.h"

// The checksum is of the scan-out's bytes as little-endian RGB565, which is how the
// card holds them on this kind of processor.
static_assert(std::endian::native == std::endian::little);

namespace front {

// ---------------------------------------------------------------------------------------
// Files that appear only when complete.

namespace {

constexpr pc::BiosKey kEndKey = pc::bios_key(0x01, 0x1B);  // Escape

std::string describe(const std::string& path, int error_number) {
  return path + ": " + std::strerror(error_number);
}

// Permissions of a newly created file: what open(2) with 0666 would give.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// A file written under a temporary name in its final directory: commit() gives it its name,
// and one never committed is removed.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept
      : path_(std::move(other.path_)), temp_(std::move(other.temp_)), state_(other.state_) {
    other.state_ = State::none;
  }
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile() {
    if (state_ == State::temporary) unlink(temp_.c_str());
  }

  // Creates the temporary file; its descriptor, or -1 with the reason.
  int create(const std::string& path, mode_t mode, std::string& error) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      error = describe(path, EISDIR);
      return -1;
    }
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string temp = path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      error = describe(path, errno);
      return -1;
    }
    fchmod(fd, mode);
    path_ = path;
    temp_ = std::move(temp);
    state_ = State::temporary;
    return fd;
  }

  bool commit(std::string& error) {
    if (state_ != State::temporary) return true;
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
      error = describe(path_, errno);
      return false;
    }
    state_ = State::committed;
    return true;
  }

  // Removes the file under whichever name it has.
  void remove() {
    if (state_ == State::temporary) unlink(temp_.c_str());
    if (state_ == State::committed) unlink(path_.c_str());
    state_ = State::none;
  }

 private:
  enum class State { none, temporary, committed };
  std::string path_, temp_;
  State state_ = State::none;
};

// ---------------------------------------------------------------------------------------
// Where frames go.

struct Frame {
  uint64_t index;
  uint32_t pause_ms;
  const pc::Scanout& scanout;
  const std::vector<uint32_t>& pixels;  // XRGB8888, when some sink wants_pixels() of it
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Whether add() needs the frame as XRGB8888 besides its scan-out.
  virtual bool wants_pixels(const pc::Scanout&) const { return true; }
  virtual bool open(std::string& error) = 0;
  virtual bool add(const Frame& frame, std::string& error) = 0;
  // Completes the output; its files are then ready to be committed.
  virtual bool close(std::string& error) = 0;
  std::vector<PendingFile>& files() { return files_; }

 protected:
  explicit FrameSink(mode_t mode) : mode_(mode) {}
  // A new pending file at `path`: its descriptor, or -1 with the reason.
  int create(const std::string& path, std::string& error) {
    return files_.emplace_back().create(path, mode_, error);
  }

 private:
  mode_t mode_;
  std::vector<PendingFile> files_;
};

namespace {

// "<index> <pause_ms> <crc>" per frame, to a file or to standard output.
class CrcSink final : public FrameSink {
 public:
  CrcSink(std::string path, mode_t mode) : FrameSink(mode), path_(std::move(path)) {}
  ~CrcSink() override {
    if (out_ != nullptr && out_ != stdout) std::fclose(out_);
  }
  bool wants_pixels(const pc::Scanout&) const override { return false; }

  bool open(std::string& error) override {
    if (path_ == "-") {
      out_ = stdout;
      name_ = "standard output";
      return true;
    }
    name_ = path_;
    const int fd = create(path_, error);
    if (fd < 0) return false;
    out_ = fdopen(fd, "w");
    if (out_ == nullptr) {
      error = describe(path_, errno);
      ::close(fd);
      return false;
    }
    return true;
  }

  bool add(const Frame& frame, std::string& error) override {
    const std::vector<uint8_t>& bytes = frame.scanout.pixels;
    const unsigned long crc = crc32_z(0, bytes.data(), bytes.size());
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%llu %lu %08lx\n",
                                static_cast<unsigned long long>(frame.index),
                                static_cast<unsigned long>(frame.pause_ms), crc);
    if (std::fwrite(line, 1, static_cast<size_t>(n), out_) != static_cast<size_t>(n)) {
      error = describe(name_, errno);
      return false;
    }
    return true;
  }

  bool close(std::string& error) override {
    FILE* out = std::exchange(out_, nullptr);
    bool ok = !std::ferror(out);
    ok = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && ok;
    if (!ok) error = describe(name_, errno != 0 ? errno : EIO);
    return ok;
  }

 private:
  std::string path_, name_;
  FILE* out_ = nullptr;
};

// libpng reports errors by a long jump back to write_png(); the message is kept first.
void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// One frame as an 8-bit RGB PNG, each pixel enlarged to scale x scale. Between setjmp and
// the long jump only trivially destructible values live here.
bool write_png(FILE* out, int width, int height, const uint32_t* pixels, int scale,
               std::vector<png_byte>& row, std::string& message) {
  const size_t row_pixels = static_cast<size_t>(width) * scale;
  row.resize(row_pixels * 3);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_failed, png_warned);
  if (png == nullptr) {
    message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (info == nullptr) message = "out of memory";
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(row_pixels),
               static_cast<png_uint_32>(height) * scale, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_byte* to = row.data();
    for (const uint32_t* p = pixels + static_cast<size_t>(y) * width; p != pixels + (y + 1) * width;
         ++p) {
      for (int k = 0; k < scale; ++k) {
        *to++ = static_cast<png_byte>(*p >> 16);
        *to++ = static_cast<png_byte>(*p >> 8);
        *to++ = static_cast<png_byte>(*p);
      }
    }
    for (int k = 0; k < scale; ++k) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// frame-000000.png, frame-000001.png, ... in an existing directory.
class PngSink final : public FrameSink {
 public:
  PngSink(std::string dir, int scale, mode_t mode)
      : FrameSink(mode), dir_(std::move(dir)), scale_(scale) {}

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
    return true;
  }

  bool add(const Frame& frame, std::string& error) override {
    char name[40];
    std::snprintf(name, sizeof name, "/frame-%06llu.png",
                  static_cast<unsigned long long>(frame.index));
    const std::string path = dir_ + name;
    const int fd = create(path, error);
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
    return ok;
  }

  bool close(std::string&) override { return true; }

 private:
  std::string dir_;
  int scale_;
  std::vector<png_byte> row_;
};

// The GIF's one palette: every colour the demo shows exactly (black, the 31 other blues of
// a 5-bit channel widened to 8 bits, white), then a 6x6x6 colour cube so that any other
// colour has a near entry. Colours are looked up by their RGB565 value, each computed once.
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

  int16_t nearest(uint32_t key) const {
    const int r = static_cast<int>(((key >> 11) << 3) | (key >> 13));
    const int g = static_cast<int>((((key >> 5) & 63) << 2) | (((key >> 5) & 63) >> 4));
    const int b = static_cast<int>(((key & 31) << 3) | ((key & 31) >> 2));
    int best = 0, best_distance = INT32_MAX;
    for (int i = 0; i < count_; ++i) {
      const int dr = r - colours_[i].Red, dg = g - colours_[i].Green, db = b - colours_[i].Blue;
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

// The whole run as one looping animated GIF: the first frame whole, every later one as the
// rectangle that changed, drawn over the one before; each frame shown for its pause.
class GifSink final : public FrameSink {
 public:
  GifSink(std::string path, int scale, mode_t mode)
      : FrameSink(mode), path_(std::move(path)), scale_(scale) {}
  ~GifSink() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  bool open(std::string& error) override {
    const int fd = create(path_, error);
    if (fd < 0) return false;
    int code = 0;
    gif_ = EGifOpenFileHandle(fd, &code);
    if (gif_ == nullptr) {
      ::close(fd);
      error = path_ + ": " + GifErrorString(code);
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
      error = path_ + ": frame " + std::to_string(frame.index) +
              " has another size than the first, and a GIF has one size";
      return false;
    }
    take_colours(frame);
    const Rect rect = frame.index == 0 ? Rect{0, 0, width, height}
                                       : changed_rect(shown_, colours_, width, height);
    const bool ok = put_frame(rect, delay_cs(frame.pause_ms));
    std::swap(shown_, colours_);
    if (!ok) error = path_ + ": " + GifErrorString(gif_->Error);
    return ok;
  }

  bool close(std::string& error) override {
    int code = 0;
    const bool ok = EGifCloseFile(std::exchange(gif_, nullptr), &code) == GIF_OK;
    if (!ok) error = path_ + ": " + GifErrorString(code);
    return ok;
  }

 private:
  // The screen with its palette, and the extension that makes the animation loop.
  bool start(std::string& error) {
    const int width = width_ * scale_, height = height_ * scale_;
    if (width > UINT16_MAX || height > UINT16_MAX) {
      error = path_ + ": a picture of " + std::to_string(width) + "x" + std::to_string(height) +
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
      error = path_ + ": " + GifErrorString(gif_->Error);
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
      std::memcpy(colours_.data(), frame.scanout.pixels.data(), count * sizeof(uint16_t));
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

  bool put_frame(const Rect& rect, uint16_t delay) {
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_OK ||
        EGifPutImageDesc(gif_, rect.x * scale_, rect.y * scale_, rect.width * scale_,
                         rect.height * scale_, false, nullptr) != GIF_OK) {
      return false;
    }
    const int line = rect.width * scale_;
    row_.resize(line);
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      const uint16_t* from = colours_.data() + static_cast<size_t>(y) * width_ + rect.x;
      GifPixelType* to = row_.data();
      for (int x = 0; x < rect.width; ++x) {
        const GifPixelType index = palette_.index(from[x]);
        for (int k = 0; k < scale_; ++k) *to++ = index;
      }
      for (int k = 0; k < scale_; ++k) {
        if (EGifPutLine(gif_, row_.data(), line) != GIF_OK) return false;
      }
    }
    return true;
  }

  std::string path_;
  int scale_;
  GifFileType* gif_ = nullptr;
  int width_ = 0, height_ = 0;
  GifPalette palette_;
  std::vector<uint16_t> shown_, colours_;  // RGB565 of the last frame and of this one
  std::vector<GifPixelType> row_;
  uint64_t true_ms_ = 0, shown_cs_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The key and the front-end.

Recorder::Recorder(const CaptureOptions& options) : options_(options) {
  keys_.add_after_waits(options.frames, kEndKey);
}

Recorder::~Recorder() = default;

bool Recorder::open(std::string& error) {
  const mode_t mode = new_file_mode();
  if (!options_.framecrc.empty()) {
    sinks_.push_back(std::make_unique<CrcSink>(options_.framecrc, mode));
  }
  if (!options_.png_dir.empty()) {
    sinks_.push_back(std::make_unique<PngSink>(options_.png_dir, options_.scale, mode));
  }
  if (!options_.gif.empty()) {
    sinks_.push_back(std::make_unique<GifSink>(options_.gif, options_.scale, mode));
  }
  for (const auto& sink : sinks_) {
    if (!sink->open(error)) {
      discard();
      return false;
    }
  }
  return true;
}

void Recorder::attach(pc::Machine& machine) {
  FrontEnd::attach(machine);
  keys_.set_clock(&machine.clock());
}

void Recorder::delay(uint32_t ms) {
  if (error_.empty()) record(ms);
  FrontEnd::delay(ms);
}

void Recorder::record(uint32_t pause_ms) {
  machine_->card().scanout(scanout_);
  if (scanout_.console) {
    error_ = "frame " + std::to_string(frames_) + ": the display shows text, not a picture";
  } else {
    if (std::any_of(sinks_.begin(), sinks_.end(),
                    [this](const auto& sink) { return sink->wants_pixels(scanout_); })) {
      pc::to_xrgb8888(scanout_, pixels_);
    }
    const Frame frame{frames_, pause_ms, scanout_, pixels_};
    for (const auto& sink : sinks_) {
      if (!sink->add(frame, error_)) break;
    }
  }
  if (!error_.empty()) {
    keys_.add_now(kEndKey);  // the program tears down at its next key poll
    return;
  }
  ++frames_;
}

void Recorder::detach() {
  if (!program_returned_) discard();
}

void Recorder::discard() {
  for (const auto& sink : sinks_) {
    for (PendingFile& file : sink->files()) file.remove();
  }
}

bool Recorder::finish(int program_status, std::string& error) {
  error = error_;
  for (const auto& sink : sinks_) {
    std::string why;
    if (!sink->close(why) && error.empty()) error = why;
  }
  if (error.empty() && program_status != 0) {
    error = "the program ended with status " + std::to_string(program_status);
  }
  if (error.empty() && frames_ != options_.frames) {
    error = "the program ended after " + std::to_string(frames_) + " frames, before its key";
  }
  for (const auto& sink : sinks_) {
    for (PendingFile& file : sink->files()) {
      if (error.empty()) file.commit(error);
    }
  }
  if (!error.empty()) discard();
  return error.empty();
}

// ---------------------------------------------------------------------------------------
// The command line and the run.

const char kCaptureUsage[] =
    "Usage: lightning-capture [--frames N] [--framecrc FILE|-] [--png DIR] [--gif FILE]\n"
    "                         [--scale K]\n"
    "\n"
    "Runs the lightning demo on the emulated PC with a virtual clock, as fast as it can\n"
    "draw, with a key that arrives after N frames, and writes down what it showed.\n"
    "\n"
    "  --frames N       frames to record (default 100; 0: the key waits from the start)\n"
    "  --framecrc FILE  one line per frame: its index, the pause after it in ms, and the\n"
    "                   CRC-32 of its pixels; '-' writes them to standard output and the\n"
    "                   demo's own output to standard error\n"
    "  --png DIR        one PNG per frame in the existing directory DIR:\n"
    "                   frame-000000.png, frame-000001.png, ...\n"
    "  --gif FILE       the run as one animated GIF, each frame shown for its pause\n"
    "  --scale K        enlarge the PNGs and the GIF K times (1 to 16; default 1)\n"
    "  -h, --help       show this text\n"
    "\n"
    "The demo writes log.txt in the current directory, as it always does. The outputs\n"
    "appear only when the whole capture succeeded.\n";

namespace {

// A decimal count: digits only, no sign. The reason when it is not one, else empty.
std::string parse_number(std::string_view name, std::string_view text, uint64_t& value) {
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

}  // namespace

CaptureCommand parse_capture_command(int argc, const char* const argv[]) {
  CaptureCommand command;
  CaptureOptions& options = command.options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      return command;
    }
    const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    std::string* text = name == "--framecrc" ? &options.framecrc
                        : name == "--png"    ? &options.png_dir
                        : name == "--gif"    ? &options.gif
                                             : nullptr;
    const bool number = name == "--frames" || name == "--scale";
    if (text == nullptr && !number) {
      command.error = arg.starts_with("-") ? "unknown option '" + std::string(arg) + "'"
                                           : "unexpected argument '" + std::string(arg) + "'";
      return command;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    }
    if (value.empty()) {
      command.error = std::string(name) + " needs a value";
      return command;
    }
    if (text != nullptr) {
      *text = value;
      continue;
    }
    uint64_t n = 0;
    command.error = parse_number(name, value, n);
    if (!command.error.empty()) return command;
    if (name == "--frames") {
      options.frames = n;
    } else if (n < 1 || n > kMaxScale) {
      command.error = "--scale: " + std::string(value) + " is out of range (1 to " +
                      std::to_string(kMaxScale) + ")";
      return command;
    } else {
      options.scale = static_cast<int>(n);
    }
  }
  if (options.frames == 0 && !options.gif.empty()) {
    command.error = "--gif needs at least one frame, and --frames 0 shows none";
  }
  return command;
}

CaptureResult run_capture(const CaptureOptions& options, int (*program)()) {
  CaptureResult result;
  auto owned = std::make_unique<Recorder>(options);
  Recorder& recorder = *owned;
  if (!recorder.open(result.error)) {
    result.status = 1;
    return result;
  }
  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  config.front_end = std::move(owned);
  if (options.framecrc == "-") config.stdout_fd = 2;  // standard output carries the list
  pc::Machine machine(std::move(config));
  const int status = program();
  recorder.program_returned();
  machine.finish(status);
  result.frames = recorder.frames();
  if (!recorder.finish(status, result.error)) result.status = 1;
  return result;
}

}  // namespace front
