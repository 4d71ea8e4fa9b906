// The video card's device model: its VBE and VGA registers, the DAC, the display memory
// with its 64 KiB window at A0000h, and the scan-out of what the registers select.
#include "pc/video_card.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// The standard VGA palette: 16 colours, 16 greys, then 24 hues at three saturations and
// three intensities, and 8 blacks.
constexpr std::array<uint8_t, 768> make_default_palette() {
  // Components are 6-bit, 00h to 3Fh. Entry 6 has half the green of its neighbours, which makes it
  // brown and not dark yellow.
  constexpr uint8_t kColours[16][3] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
      {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
      {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
      {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
  constexpr uint8_t kGreys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                  0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  // Per intensity and saturation, the five levels from the least to the most of a primary.
  constexpr uint8_t kLevels[9][5] = {{0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
                                     {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
                                     {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
                                     {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
                                     {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  // The hue circle from blue through magenta, red, yellow, green and cyan, as level indices.
  constexpr uint8_t kHues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  // Starts as all zeros, so entries 248 to 255, which no loop below reaches, stay black.
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) p[i * 3 + c] = kColours[i][c];
    for (int c = 0; c < 3; ++c) p[(16 + i) * 3 + c] = kGreys[i];
  }
  for (int block = 0; block < 9; ++block) {
    for (int hue = 0; hue < 24; ++hue) {
      // The blocks follow the 32 fixed entries: block 0, hue 0 is entry 32, and block 8, hue 23 is
      // entry 247. Entry 32 takes levels 0, 0, 4 of the first row, 00h 00h 3Fh, a pure blue.
      const int entry = 32 + block * 24 + hue;
      for (int c = 0; c < 3; ++c) p[entry * 3 + c] = kLevels[block][kHues[hue][c]];
    }
  }
  return p;
}

constexpr std::array<uint8_t, 768> kDefaultPalette = make_default_palette();

// The mask for a port access of 1, 2 or 4 bytes.
constexpr uint32_t all_ones(int width) {
  return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

}  // namespace

// One table for both the card's initial DAC and the BIOS's mode set, so the two agree.
const std::array<uint8_t, 768>& default_vga_palette() { return kDefaultPalette; }

// The card owns its display memory, but hands its address to the flat memory and its own address
// to the port bus; both must be withdrawn before the card goes. The window starts at offset 0, as
// for bank 0.
VideoCard::VideoCard(FlatMemory& memory, IoBus& io, uint32_t physical_base, uint32_t memory_size)
    : flat_(memory),
      io_(io),
      display_memory_(std::make_unique<DeviceMemory>(physical_base, memory_size, "display")),
      palette_(kDefaultPalette) {
  flat_.add_device(display_memory_.get());
  flat_.set_vga_window(display_memory_.get(), 0);
  io_.attach(dispi::kIndexPort, dispi::kDataPort, this);
  io_.attach(0x3C0, 0x3DF, this);
}

// Ports first, so no access reaches a card half taken down; then the window and the device, while
// the display memory they refer to still exists.
VideoCard::~VideoCard() {
  io_.detach(this);
  flat_.set_vga_window(nullptr, 0);
  flat_.remove_device(display_memory_.get());
}

// ---- what the registers select -------------------------------------------------------

bool VideoCard::vga_mode13() const {
  // All three must agree. The BIOS's mode 13h sets each of these bits and its mode 3 sets none, so
  // a register set only partly loaded still counts as the console.
  return (sequencer_[vga::kSeqMemoryMode] & vga::kSeqChain4) &&
         (graphics_[vga::kGcMisc] & vga::kGcGraphics) &&
         (attribute_[vga::kAttrMode] & vga::kAttr8BitColour);
}

bool VideoCard::console() const { return !vbe_enabled() && !vga_mode13(); }

// The start is worked out in 64 bits and capped at the memory size, as the offsets are taken from
// the guest unchecked. With a virtual width of 1024 at 8 bits and a y offset of 480, the start is
// 491520 and the pitch 1024.
VideoCard::Geometry VideoCard::geometry() const {
  if (vbe_enabled()) {
    const uint32_t pitch = uint32_t{virt_width_} * bytes_per_pixel();
    const uint64_t start = uint64_t{y_offset_} * pitch + uint64_t{x_offset_} * bytes_per_pixel();
    return {xres_, yres_, bpp_, static_cast<uint32_t>(std::min<uint64_t>(start, memory_size())),
            pitch};
  }
  return {320, 200, 8, 0, 320};  // mode 13h
}

// The virtual width comes in 32 bits so that one beyond the 16-bit register can be refused. Depths
// round up to whole bytes, 15 bits taking two. By size, 1024x768 at 32 bits needs 3145728 bytes
// and fits in 4 MiB; 1280x1024 at 32 bits needs 5242880 and does not.
bool VideoCard::mode_fits(uint16_t xres, uint16_t yres, uint16_t bpp, uint32_t virt_width) const {
  if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (xres == 0 || yres == 0 || xres > dispi::kMaxXres || yres > dispi::kMaxYres) return false;
  if (virt_width < xres || virt_width > 0xFFFF) return false;
  return uint64_t{virt_width} * ((bpp + 7) / 8) * yres <= memory_size();
}

// Follows from memory size and pitch: 4 MiB at 640 bytes a line gives 6553 lines. A zero pitch,
// possible before any width is set, gives 0 in place of a division by zero.
uint16_t VideoCard::virt_height() const {
  const uint32_t pitch = uint32_t{virt_width_} * bytes_per_pixel();
  return pitch == 0 ? 0 : static_cast<uint16_t>(std::min<uint32_t>(memory_size() / pitch, 0xFFFF));
}

// ---- scan-out ------------------------------------------------------------------------

bool VideoCard::describe_scanout(Scanout& into, Geometry& g) const {
  // Fills in all but the pixels and returns whether there are any to deliver. The caller may reuse
  // `into`, so a view lent earlier is dropped first.
  into.console = console();
  into.lent = {};
  if (into.console) {
    into.width = into.height = into.bits_per_pixel = 0;
    into.pixels.clear();
    return false;
  }
  flat_.sync_vga_window();  // the picture includes what was written through the window
  g = geometry();
  into.width = g.width;
  into.height = g.height;
  into.bits_per_pixel = g.bits_per_pixel;
  into.dac_bits = (enable_ & dispi::kDac8Bit) ? 8 : 6;
  if (g.bits_per_pixel == 8) {
    // The mask is applied to the copy alone; the stored palette keeps its values when the DAC
    // width changes.
    const uint8_t mask = dac_value_mask();
    for (int i = 0; i < 256; ++i) {
      // With a pixel mask of 0Fh, pixel 35h shows entry 5.
      const int entry = i & dac_mask_;  // the pixel mask selects the entry
      for (int c = 0; c < 3; ++c) into.palette[i * 3 + c] = palette_[entry * 3 + c] & mask;
    }
  }
  return true;
}

// Packs the rows without gaps: the source advances by the pitch, the target by the visible row, so
// off-screen pixels to the right are left out.
void VideoCard::copy_pixels(const Geometry& g, Scanout& into) const {
  const size_t row = into.bytes_per_row();
  into.pixels.resize(row * g.height);
  const uint8_t* memory = display_memory_->data();
  for (int y = 0; y < g.height; ++y) {
    // Rows past the end of display memory show black.
    const uint64_t from = g.start + uint64_t{g.pitch} * y;
    // A row starting 100 bytes before the end of memory, 640 bytes long, copies 100 and blanks
    // 540; one starting at or past the end is blanked entirely.
    const size_t have = from < memory_size() ? std::min<uint64_t>(row, memory_size() - from) : 0;
    uint8_t* to = into.pixels.data() + row * y;
    if (have) std::memcpy(to, memory + from, have);
    std::memset(to + have, 0, row - have);
  }
}

void VideoCard::scanout(Scanout& into) const {
  Geometry g{};
  if (describe_scanout(into, g)) copy_pixels(g, into);
}

// Avoids the copy where the picture already lies in display memory as one packed block. The view
// is of live memory: it shows later writes and must not outlive the card.
void VideoCard::lend_scanout(Scanout& into) const {
  Geometry g{};
  if (!describe_scanout(into, g)) return;
  const size_t row = into.bytes_per_row(), bytes = row * g.height;
  // A virtual width beyond the screen leaves gaps between rows, and a picture running past the end
  // needs black rows; both need the copy.
  if (g.pitch != row || uint64_t{g.start} + bytes > memory_size()) {
    copy_pixels(g, into);
    return;
  }
  into.pixels.clear();
  into.lent = std::span<const uint8_t>(display_memory_->data() + g.start, bytes);
}

// ---- ports ---------------------------------------------------------------------------

uint32_t VideoCard::io_read(uint16_t port, int width) {
  if (port == dispi::kIndexPort || port == dispi::kDataPort) {
    // A doubleword at the index port reads the index and, above it, the data.
    if (port == dispi::kIndexPort && width == 4) {
      return dispi_index_ | (uint32_t{dispi_read(dispi_index_)} << 16);
    }
    // A byte read gives the low half of the register; a doubleword read at the data port has zeros
    // above the 16 bits.
    const uint32_t v = port == dispi::kIndexPort ? dispi_index_ : dispi_read(dispi_index_);
    return v & all_ones(width);
  }
  // The VGA's byte ports: a wider access reads consecutive ports.
  uint32_t v = 0;
  // The lowest port is read first and fills the lowest byte. The order matters, as some reads have
  // effects: the DAC data port advances and input status 1 resets the attribute toggle.
  for (int i = 0; i < width; ++i)
    v |= uint32_t{vga_read(static_cast<uint16_t>(port + i))} << (8 * i);
  return v;
}

void VideoCard::io_write(uint16_t port, uint32_t value, int width) {
  if (port == dispi::kIndexPort || port == dispi::kDataPort) {
    if (port == dispi::kIndexPort) {
      // The index is stored before the data is written, since a doubleword's upper half goes to
      // the register its lower half selects.
      dispi_index_ = static_cast<uint16_t>(value & all_ones(width));
      if (width == 4) dispi_write(dispi_index_, static_cast<uint16_t>(value >> 16));
    } else {
      // A byte write replaces the whole register, with the upper half zero.
      dispi_write(dispi_index_, static_cast<uint16_t>(value & all_ones(width)));
    }
  } else {
    // OUT DX,AX to an index port writes the index, then the data at the next port.
    for (int i = 0; i < width; ++i) {
      // Low port first: 0F02h written to 3C4h selects sequencer register 2, then stores 0Fh in it
      // through 3C5h.
      vga_write(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    }
  }
  // Any write may have changed the bank or the mode, so the window and the console state are
  // checked after each one.
  update_display();
}

uint16_t VideoCard::dispi_read(uint16_t index) const {
  // While this flag is set, the size and depth registers read as the card's limits; the values set
  // are kept and return when it is cleared.
  const bool caps = (enable_ & dispi::kGetCaps) != 0;
  switch (index) {
    case dispi::kId:
      return id_;
    case dispi::kXres:
      return caps ? dispi::kMaxXres : xres_;
    case dispi::kYres:
      return caps ? dispi::kMaxYres : yres_;
    case dispi::kBpp:
      return caps ? dispi::kMaxBpp : bpp_;
    case dispi::kEnable:
      return enable_;
    case dispi::kBank:
      return bank_;
    case dispi::kVirtWidth:
      return virt_width_;
    case dispi::kVirtHeight:
      return virt_height();
    case dispi::kXOffset:
      return x_offset_;
    case dispi::kYOffset:
      return y_offset_;
    case dispi::kVideoMemory64K:
      // In units of one bank: 4 MiB reads as 64.
      return static_cast<uint16_t>(std::min<uint32_t>(memory_size() / dispi::kBankSize, 0xFFFF));
    default:
      return 0;
  }
}

void VideoCard::dispi_write(uint16_t index, uint16_t value) {
  switch (index) {
    case dispi::kId:
      // An id out of range leaves the old one, so a driver that writes an id and reads it back
      // learns whether it is supported.
      if (value >= dispi::kId0 && value <= dispi::kId5) id_ = value;
      break;
    // The resolution and depth change only while the mode is off.
    case dispi::kXres:
      if (!vbe_enabled()) xres_ = value;
      break;
    case dispi::kYres:
      if (!vbe_enabled()) yres_ = value;
      break;
    case dispi::kBpp:
      if (!vbe_enabled()) bpp_ = value;
      break;
    case dispi::kEnable:
      write_enable(value);
      break;
    case dispi::kBank:
      // The whole bank must lie in memory: with 4 MiB, bank 63 is the last, and 64 leaves the
      // current one in place.
      if (uint64_t{value + 1u} * dispi::kBankSize <= memory_size()) bank_ = value;
      break;
    case dispi::kVirtWidth:
      // Never narrower than the screen; a width whose lines do not fit is not taken.
      if (!vbe_enabled()) {
        // Stored unchecked while the mode is off, because switching it on sets the width to the
        // screen's.
        virt_width_ = value;
      } else if (const uint16_t w = std::max(value, xres_); mode_fits(xres_, yres_, bpp_, w)) {
        // At 640x480 in 8 bits with 4 MiB, widths up to 8738 are taken; 8739 leaves the old width,
        // which the guest sees on reading back.
        virt_width_ = w;
      }
      break;
    case dispi::kXOffset:
      // Offsets are not checked here; geometry() caps the start, and rows beyond memory come out
      // black.
      x_offset_ = value;
      break;
    case dispi::kYOffset:
      y_offset_ = value;
      break;
    default:
      break;  // VIRT_HEIGHT and VIDEO_MEMORY_64K follow from the others
  }
}

void VideoCard::write_enable(uint16_t value) {
  uint16_t v = value & (dispi::kEnabled | dispi::kGetCaps | dispi::kDac8Bit |
                        dispi::kLinearFrameBuffer | dispi::kNoClearMemory);
  // Only the step from off to on resets the view and clears memory. Writing the flags again while
  // the mode is on, to change the DAC width for example, leaves picture, bank and offsets alone.
  if ((v & dispi::kEnabled) && !vbe_enabled()) {
    // Switching the mode on: a mode that cannot be shown stays off.
    if (!mode_fits(xres_, yres_, bpp_, xres_)) {
      // The other flags are still taken; the guest finds the failure by reading the enable bit
      // back as 0.
      v &= ~dispi::kEnabled;
    } else {
      // These resets are why a state restore must write virtual width, bank and offsets after the
      // enable register.
      virt_width_ = xres_;
      x_offset_ = y_offset_ = 0;
      bank_ = 0;
      if (!(v & dispi::kNoClearMemory)) {
        flat_.sync_vga_window();  // what was written through the window is cleared too
        display_memory_->clear();
        flat_.sync_vga_window();
      }
    }
  }
  // Stored last, as the test above needs the previous state.
  enable_ = v;
}

uint8_t VideoCard::vga_read(uint16_t port) {
  switch (port) {
    case vga::kAttribute:
      return attribute_index_;
    case vga::kAttributeRead:
      // The index holds six bits, with the palette-on bit above the five that choose a register:
      // 30h selects register 10h.
      return attribute_[attribute_index_ & 0x1F];
    case vga::kMiscWrite:
      return 0x00;  // input status 0
    case vga::kSequencerIndex:
      return sequencer_index_;
    case vga::kSequencerData:
      return sequencer_[sequencer_index_];
    case vga::kDacMask:
      return dac_mask_;
    case vga::kDacReadIndex:
      // The DAC's state, not the index: 3 after a read index was set, 0 after a write index.
      return dac_reading_ ? 0x03 : 0x00;
    case vga::kDacWriteIndex:
      return dac_write_index_;
    case vga::kDacData:
      return dac_read();
    case vga::kFeatureRead:
      return feature_;
    case vga::kMiscRead:
      return misc_;
    case vga::kGraphicsIndex:
      return graphics_index_;
    case vga::kGraphicsData:
      return graphics_[graphics_index_];
    case vga::kCrtcIndex:
      return crtc_index_;
    case vga::kCrtcData:
      return crtc_[crtc_index_];
    case vga::kInputStatus1:
      // Display enable and vertical retrace change with every read, so a loop waiting for
      // either edge ends; the read also sends the next 3C0h write to the index.
      attribute_data_next_ = false;
      // 09h is display enable (bit 0) with vertical retrace (bit 3).
      return (++status_reads_ & 1) ? 0x09 : 0x00;
    default:
      return 0xFF;
  }
}

void VideoCard::vga_write(uint16_t port, uint8_t value) {
  switch (port) {
    case vga::kAttribute:
    case vga::kAttributeRead:
      // The toggle decides whether this byte is data for the chosen register or a new index; it
      // flips after either, so writes alternate until input status 1 is read.
      if (attribute_data_next_) {
        attribute_[attribute_index_ & 0x1F] = value;
      } else {
        attribute_index_ = value & 0x3F;
      }
      attribute_data_next_ = !attribute_data_next_;
      break;
    case vga::kMiscWrite:
      misc_ = value;
      break;
    case vga::kSequencerIndex:
      sequencer_index_ = value & 0x07;
      break;
    case vga::kSequencerData:
      sequencer_[sequencer_index_] = value;
      break;
    case vga::kDacMask:
      dac_mask_ = value;
      break;
    case vga::kDacReadIndex:
      dac_read_index_ = value;
      // Reading restarts at red, even if the last entry was left half read. The write position is
      // separate and stays as it was.
      dac_read_component_ = 0;
      dac_reading_ = true;
      break;
    case vga::kDacWriteIndex:
      dac_write_index_ = value;
      // Components already latched for an unfinished entry are abandoned.
      dac_write_component_ = 0;
      dac_reading_ = false;
      break;
    case vga::kDacData:
      dac_write(value);
      break;
    case vga::kGraphicsIndex:
      graphics_index_ = value & 0x0F;
      break;
    case vga::kGraphicsData:
      graphics_[graphics_index_] = value;
      break;
    case vga::kCrtcIndex:
      crtc_index_ = value & 0x1F;
      break;
    case vga::kCrtcData:
      crtc_[crtc_index_] = value;
      break;
    case vga::kInputStatus1:
      // A write to this port goes to the feature control register, which is read back at a port of
      // its own.
      feature_ = value;
      break;
    default:
      break;
  }
}

uint8_t VideoCard::dac_read() {
  // Red, green and blue come from three reads in turn, then the next entry follows; the BIOS saves
  // the DAC with 768 reads after a single index write.
  const uint8_t v = palette_[dac_read_index_ * 3 + dac_read_component_] & dac_value_mask();
  if (++dac_read_component_ == 3) {
    dac_read_component_ = 0;
    ++dac_read_index_;
  }
  return v;
}

void VideoCard::dac_write(uint8_t value) {
  // An entry changes once all three of its components have been written.
  dac_latch_[dac_write_component_] = value & dac_value_mask();
  if (++dac_write_component_ == 3) {
    // The three components go in together, so a scan-out never shows an entry with old and new
    // parts mixed.
    std::copy(dac_latch_.begin(), dac_latch_.end(), palette_.begin() + dac_write_index_ * 3);
    dac_write_component_ = 0;
    ++dac_write_index_;
  }
}

void VideoCard::update_display() {
  // Banking applies to VBE modes only: bank 3 puts the window at 30000h, and with VBE off it
  // returns to 0 whatever bank is stored.
  const uint32_t offset = vbe_enabled() ? uint32_t{bank_} * dispi::kBankSize : 0;
  // This runs after every port write, so the window is moved only when its offset differs.
  if (offset != window_offset_) {
    window_offset_ = offset;
    flat_.set_vga_window(display_memory_.get(), offset);
  }
  const bool now_console = console();
  // The listener hears of changes only, not of each write, and by then the window already matches
  // the new mode. It may be unset.
  if (now_console != shown_console_) {
    shown_console_ = now_console;
    if (listener_) listener_(now_console);
  }
}

}  // namespace pc
