// The video card: display memory at a physical address, the VBE register set behind
// ports 1CEh/1CFh, the VGA DAC and a VGA register file. scanout() gives the visible image
// in the card's own pixel format (pixels/xrgb8888.h turns it into what every front-end shows).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "pc/flat_memory.h"
#include "pc/io_bus.h"

namespace pc {

// The visible image: rows one after another without the pitch, top row first, from the
// display start. In text mode the card shows the console and there are no pixels.
struct Scanout {
  bool console = true;
  int width = 0, height = 0;
  int bits_per_pixel = 0;  // 8 (palette), 15, 16 (RGB565, processor byte order), 24 or 32
  std::vector<uint8_t> pixels;
  // Instead of `pixels` when the card lends its own memory (VideoCard::lend_scanout()):
  // valid until the program runs again.
  std::span<const uint8_t> lent;
  std::array<uint8_t, 768> palette{};  // 8-bit modes: DAC red, green, blue per entry
  int dac_bits = 6;                    // width of the palette's entries

  size_t bytes_per_row() const { return static_cast<size_t>(width) * ((bits_per_pixel + 7) / 8); }
  // The image's bytes, lent or its own.
  std::span<const uint8_t> bytes() const {
    return lent.data() != nullptr ? lent : std::span<const uint8_t>(pixels);
  }
};

// The VBE register set: an index written to 1CEh selects the 16-bit register at 1CFh.
namespace dispi {
inline constexpr uint16_t kIndexPort = 0x1CE;
inline constexpr uint16_t kDataPort = 0x1CF;

inline constexpr uint16_t kId = 0x0;
inline constexpr uint16_t kXres = 0x1;
inline constexpr uint16_t kYres = 0x2;
inline constexpr uint16_t kBpp = 0x3;
inline constexpr uint16_t kEnable = 0x4;
inline constexpr uint16_t kBank = 0x5;
inline constexpr uint16_t kVirtWidth = 0x6;
inline constexpr uint16_t kVirtHeight = 0x7;
inline constexpr uint16_t kXOffset = 0x8;
inline constexpr uint16_t kYOffset = 0x9;
inline constexpr uint16_t kVideoMemory64K = 0xA;

// Interface versions the card speaks: writing one to kId selects it, reading gives it back.
inline constexpr uint16_t kId0 = 0xB0C0;
inline constexpr uint16_t kId5 = 0xB0C5;

// Bits of kEnable.
inline constexpr uint16_t kEnabled = 0x01;
inline constexpr uint16_t kGetCaps = 0x02;  // XRES, YRES, BPP read their maxima
inline constexpr uint16_t kDac8Bit = 0x20;
inline constexpr uint16_t kLinearFrameBuffer = 0x40;
inline constexpr uint16_t kNoClearMemory = 0x80;

// The largest mode the card sets, as QEMU's standard VGA reports it: a video BIOS that
// lists only the modes within these (SeaVGABIOS) lists the same modes on both cards.
inline constexpr uint16_t kMaxXres = 16000;
inline constexpr uint16_t kMaxYres = 12000;
inline constexpr uint16_t kMaxBpp = 32;
inline constexpr uint32_t kBankSize = 0x10000;
}  // namespace dispi

// The standard VGA ports the card decodes.
namespace vga {
inline constexpr uint16_t kAttribute = 0x3C0;      // index, then data (flip-flop)
inline constexpr uint16_t kAttributeRead = 0x3C1;  // data of the current index
inline constexpr uint16_t kMiscWrite = 0x3C2;      // reads: input status 0
inline constexpr uint16_t kSequencerIndex = 0x3C4;
inline constexpr uint16_t kSequencerData = 0x3C5;
inline constexpr uint16_t kDacMask = 0x3C6;
inline constexpr uint16_t kDacReadIndex = 0x3C7;  // reads: DAC state
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;
inline constexpr uint16_t kFeatureRead = 0x3CA;
inline constexpr uint16_t kMiscRead = 0x3CC;
inline constexpr uint16_t kGraphicsIndex = 0x3CE;
inline constexpr uint16_t kGraphicsData = 0x3CF;
inline constexpr uint16_t kCrtcIndex = 0x3D4;
inline constexpr uint16_t kCrtcData = 0x3D5;
inline constexpr uint16_t kInputStatus1 = 0x3DA;  // writes: feature control

inline constexpr int kSequencerCount = 5;
inline constexpr int kCrtcCount = 25;
inline constexpr int kGraphicsCount = 9;
inline constexpr int kAttributeCount = 21;
inline constexpr uint8_t kAttributePaletteOn = 0x20;  // index bit: the screen shows again

// Registers that together select 256-colour chain-4 graphics (mode 13h).
inline constexpr uint8_t kSeqMemoryMode = 0x04, kSeqChain4 = 0x08;
inline constexpr uint8_t kGcMisc = 0x06, kGcGraphics = 0x01;
inline constexpr uint8_t kAttrMode = 0x10, kAttr8BitColour = 0x40;
}  // namespace vga

// The standard VGA palette after a mode set, as 6-bit red, green, blue per entry.
const std::array<uint8_t, 768>& default_vga_palette();

class VideoCard : public IoDevice {
 public:
  VideoCard(FlatMemory& memory, IoBus& io, uint32_t physical_base, uint32_t memory_size);
  ~VideoCard() override;

  DeviceMemory& memory() { return *display_memory_; }

  void scanout(Scanout& into) const;  // reuses `into`'s buffers
  // The same, the image's bytes lent from display memory where they lie there one row after
  // another (a scan-out read at once, while the program waits), else copied.
  void lend_scanout(Scanout& into) const;
  Scanout scanout() const {
    Scanout s;
    scanout(s);
    return s;
  }
  bool console() const;

  // Told when the display leaves (false) or enters (true) text mode.
  void set_display_listener(std::function<void(bool text_mode)> listener) {
    listener_ = std::move(listener);
  }

  uint32_t io_read(uint16_t port, int width) override;
  void io_write(uint16_t port, uint32_t value, int width) override;

 private:
  // What the display shows, from the registers.
  struct Geometry {
    int width, height, bits_per_pixel;
    uint32_t start, pitch;  // bytes
  };
  bool vbe_enabled() const { return (enable_ & dispi::kEnabled) != 0; }
  bool vga_mode13() const;
  Geometry geometry() const;
  int bytes_per_pixel() const { return (bpp_ + 7) / 8; }
  uint32_t memory_size() const { return display_memory_->size(); }
  // What scanout() and lend_scanout() share: all but the image's bytes; false for text mode.
  bool describe_scanout(Scanout& into, Geometry& geometry) const;
  void copy_pixels(const Geometry& geometry, Scanout& into) const;
  bool mode_fits(uint16_t xres, uint16_t yres, uint16_t bpp, uint32_t virt_width) const;
  uint16_t virt_height() const;

  uint16_t dispi_read(uint16_t index) const;
  void dispi_write(uint16_t index, uint16_t value);
  void write_enable(uint16_t value);
  uint8_t vga_read(uint16_t port);
  void vga_write(uint16_t port, uint8_t value);
  uint8_t dac_read();
  void dac_write(uint8_t value);
  uint8_t dac_value_mask() const { return (enable_ & dispi::kDac8Bit) ? 0xFF : 0x3F; }

  // After a register write: move the VGA window and tell the listener of a console change.
  void update_display();

  FlatMemory& flat_;
  IoBus& io_;
  std::unique_ptr<DeviceMemory> display_memory_;
  std::function<void(bool)> listener_;
  bool shown_console_ = true;
  uint32_t window_offset_ = 0;

  // VBE registers.
  uint16_t dispi_index_ = 0;
  uint16_t id_ = dispi::kId5;
  uint16_t xres_ = 640, yres_ = 480, bpp_ = 8;
  uint16_t enable_ = 0;
  uint16_t bank_ = 0;
  uint16_t virt_width_ = 640;
  uint16_t x_offset_ = 0, y_offset_ = 0;

  // VGA register file.
  uint8_t misc_ = 0, feature_ = 0;
  uint8_t sequencer_index_ = 0, graphics_index_ = 0, crtc_index_ = 0, attribute_index_ = 0;
  bool attribute_data_next_ = false;  // the flip-flop: next 3C0h write is data
  std::array<uint8_t, 8> sequencer_{};
  std::array<uint8_t, 16> graphics_{};
  std::array<uint8_t, 32> crtc_{};
  std::array<uint8_t, 32> attribute_{};
  uint32_t status_reads_ = 0;  // 3DAh: retrace toggles with every read

  // DAC.
  uint8_t dac_mask_ = 0xFF;
  uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
  int dac_write_component_ = 0, dac_read_component_ = 0;
  bool dac_reading_ = false;  // last index written was the read index
  std::array<uint8_t, 3> dac_latch_{};
  std::array<uint8_t, 768> palette_{};
};

}  // namespace pc
