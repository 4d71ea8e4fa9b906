// The built-in video BIOS: interrupt 10h's standard mode set and the VBE 2.0 functions,
// answered from its mode table and carried out through the card's ports. Its strings, mode
// list and bank-switch routine lie in its option ROM at C000h.
#include "pc/video_bios.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "pc/video_card.h"

namespace pc {

// One standard VGA mode's register values, as the BIOS loads them.
struct VgaRegisters {
  // save_restore_state copies this struct byte for byte into the caller's buffer, so its layout is
  // also the format of the saved hardware state. The tables below fill 1 + 5 + 25 + 9 + 21 = 61
  // bytes.
  uint8_t misc;
  uint8_t sequencer[vga::kSequencerCount];
  uint8_t crtc[vga::kCrtcCount];
  uint8_t graphics[vga::kGraphicsCount];
  uint8_t attribute[vga::kAttributeCount];
};

namespace {

// 80x25 colour text.
constexpr VgaRegisters kMode03 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}};

// 320x200 in 256 colours, chain-4. VBE modes run with the VGA side set so as well.
constexpr VgaRegisters kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x0E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}};

// write_rom copies these four strings, terminators included, into the ROM, and controller_info
// hands out far pointers to the copies.
constexpr char kOemString[] = "Lightning PC VBE 2.0 Video BIOS";
constexpr char kVendorName[] = "Lightning PC";
constexpr char kProductName[] = "Lightning VBE Video";
constexpr char kProductRevision[] = "Rev. 1.00";
constexpr uint16_t kVbeVersion = 0x0200;
constexpr uint16_t kOemSoftwareRev = 0x0100;
constexpr uint32_t kCapabilityDac8Bit = 0x00000001;

// A mode word carries the number in its low nine bits and flags at the top: 0x4101 is mode 0x101
// with the linear frame buffer asked for.
constexpr uint16_t kModeNumberMask = 0x01FF;
constexpr uint16_t kModeLinear = 0x4000;
constexpr uint16_t kModeKeepMemory = 0x8000;

constexpr uint8_t kAttributes = 0x1A;  // extended information, colour, graphics
constexpr uint8_t kModeSupported = 0x01;
constexpr uint8_t kModeLinearFrameBuffer = 0x80;
constexpr uint8_t kWindowReadWrite = 0x07;  // exists, readable, writable
constexpr uint16_t kWindowKiB = 64;
constexpr uint16_t kWindowSegment = 0xA000;
constexpr uint8_t kMemoryModelPacked = 4;
constexpr uint8_t kMemoryModelDirect = 6;
constexpr uint8_t kDirectReservedUsable = 0x02;

// The blocks of the VBE 2.0 standard, as this BIOS writes them into the caller's buffer:
// little-endian, packed, at the offsets the standard gives.
#pragma pack(push, 1)
// A direct-colour mode's fields: the size and position of each colour's bits.
struct ColourFields {
  // Each pair is a bit count and the position of its lowest bit within the pixel.
  uint8_t red_size, red_position, green_size, green_position;
  uint8_t blue_size, blue_position, reserved_size, reserved_position;
};

// Function 4F00h: the controller. Its far pointers lead into this BIOS's ROM.
struct VbeInfoBlock {
  char signature[4];  // "VESA"
  uint16_t version;
  uint32_t oem_string;
  uint32_t capabilities;
  // Far pointers are stored as one 32-bit value with the offset in the low half and the segment in
  // the high half.
  uint32_t mode_list;
  uint16_t total_memory;  // in 64 KiB
  // VBE 2.0, for a caller that asks with "VBE2":
  uint16_t oem_software_revision;
  uint32_t vendor_name;
  uint32_t product_name;
  uint32_t product_revision;
  // Fills the block from offset 34 up to 256, so the first half ends exactly where oem_data begins
  // and can be handed over alone.
  uint8_t reserved[222];
  uint8_t oem_data[256];
};

// Function 4F01h: one mode.
struct ModeInfoBlock {
  uint16_t attributes;
  uint8_t window_a_attributes, window_b_attributes;
  uint16_t window_granularity;  // in KiB
  uint16_t window_size;         // in KiB
  uint16_t window_a_segment, window_b_segment;
  uint32_t window_function;  // far pointer to the bank switch
  uint16_t bytes_per_scan_line;
  uint16_t width, height;
  uint8_t char_width, char_height;
  uint8_t planes, bits_per_pixel, banks, memory_model, bank_size;
  uint8_t image_pages;  // beyond the first
  uint8_t reserved1;    // 1 by the standard
  ColourFields colours;
  uint8_t direct_colour_info;
  // VBE 2.0:
  uint32_t physical_base;
  uint32_t off_screen_offset;
  uint16_t off_screen_kib;
  // Pads the 50 bytes before it to the full 256.
  uint8_t reserved2[206];
};
#pragma pack(pop)
// The blocks are filled as ordinary structs and copied out raw, so the host's byte order becomes
// the guest's.
static_assert(std::endian::native == std::endian::little, "the blocks are little-endian");
static_assert(sizeof(VbeInfoBlock) == 512);
static_assert(offsetof(VbeInfoBlock, version) == 4);
static_assert(offsetof(VbeInfoBlock, oem_string) == 6);
static_assert(offsetof(VbeInfoBlock, capabilities) == 10);
static_assert(offsetof(VbeInfoBlock, mode_list) == 14);
static_assert(offsetof(VbeInfoBlock, total_memory) == 18);
static_assert(offsetof(VbeInfoBlock, oem_software_revision) == 20);
static_assert(offsetof(VbeInfoBlock, vendor_name) == 22);
static_assert(offsetof(VbeInfoBlock, product_name) == 26);
static_assert(offsetof(VbeInfoBlock, product_revision) == 30);
static_assert(offsetof(VbeInfoBlock, oem_data) == 256);
static_assert(sizeof(ModeInfoBlock) == 256);
static_assert(offsetof(ModeInfoBlock, window_a_attributes) == 2);
static_assert(offsetof(ModeInfoBlock, window_granularity) == 4);
static_assert(offsetof(ModeInfoBlock, window_size) == 6);
static_assert(offsetof(ModeInfoBlock, window_a_segment) == 8);
static_assert(offsetof(ModeInfoBlock, window_function) == 12);
static_assert(offsetof(ModeInfoBlock, bytes_per_scan_line) == 16);
static_assert(offsetof(ModeInfoBlock, width) == 18);
static_assert(offsetof(ModeInfoBlock, height) == 20);
static_assert(offsetof(ModeInfoBlock, char_width) == 22);
static_assert(offsetof(ModeInfoBlock, planes) == 24);
static_assert(offsetof(ModeInfoBlock, bits_per_pixel) == 25);
static_assert(offsetof(ModeInfoBlock, memory_model) == 27);
static_assert(offsetof(ModeInfoBlock, image_pages) == 29);
static_assert(offsetof(ModeInfoBlock, reserved1) == 30);
static_assert(offsetof(ModeInfoBlock, colours) == 31);
static_assert(offsetof(ModeInfoBlock, direct_colour_info) == 39);
static_assert(offsetof(ModeInfoBlock, physical_base) == 40);
static_assert(offsetof(ModeInfoBlock, off_screen_offset) == 44);
static_assert(offsetof(ModeInfoBlock, off_screen_kib) == 48);

// The direct-colour modes' fields: 15-bit, with its top bit reserved; 16-bit; 32-bit.
constexpr ColourFields kFields15 = {5, 10, 5, 5, 5, 0, 1, 15};
// Red takes bits 11 to 15, green 5 to 10 and blue 0 to 4, which uses up all 16, so nothing is
// reserved.
constexpr ColourFields kFields16 = {5, 11, 6, 5, 5, 0, 0, 0};
constexpr ColourFields kFields32 = {8, 16, 8, 8, 8, 0, 8, 24};

constexpr uint8_t kTextAttribute = 0x07;
constexpr uint32_t kTextBuffer = 0xB8000;
// 32 KiB, or 16384 cells of a character and an attribute byte.
constexpr uint32_t kTextBufferSize = 0x8000;

// Save/restore state: the parts a caller may ask for, in buffer order.
constexpr uint16_t kStateHardware = 0x01;
constexpr uint16_t kStateBiosData = 0x02;
constexpr uint16_t kStateDac = 0x04;
constexpr uint16_t kStateSvga = 0x08;

// What this object remembers about the mode, as opposed to what is read back from the card; 4
// bytes.
struct BiosState {
  uint16_t mode;
  uint8_t linear, kept_memory;
};
// Byte fields only, so there is no padding: 3 + 768 = 771 bytes. The palette holds three
// components for each of 256 entries.
struct DacState {
  uint8_t bits, mask, write_index;
  uint8_t palette[768];
};
// Eight 16-bit registers, 16 bytes.
struct DispiState {
  uint16_t xres, yres, bpp, enable, bank, virt_width, x_offset, y_offset;
};

// The parts are packed with no gaps, so this sum must match what save_restore_state transfers. For
// states 0x0E it is 4 + 771 + 16 = 791 bytes.
constexpr uint32_t state_size(uint16_t states) {
  return ((states & kStateHardware) ? sizeof(VgaRegisters) : 0) +
         ((states & kStateBiosData) ? sizeof(BiosState) : 0) +
         ((states & kStateDac) ? sizeof(DacState) : 0) +
         ((states & kStateSvga) ? sizeof(DispiState) : 0);
}

// Stores byte by byte, low byte first, so the target may lie at an odd address.
void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
// Builds a real-mode far pointer into the ROM: offset 0x40 in segment C000h becomes 0xC0000040.
constexpr uint32_t rom_pointer(uint16_t offset) {
  return (uint32_t{video_rom::kSegment} << 16) | offset;
}

// Rounds up to whole bytes, so a 15-bit pixel takes (15 + 7) / 8 = 2 bytes, the same as a 16-bit
// one.
constexpr int bytes_per_pixel(int bits) { return (bits + 7) / 8; }

}  // namespace

// Used when the configuration lists no modes. A number must fit in kModeNumberMask, since callers'
// numbers are masked with it before the lookup.
std::vector<VideoMode> default_mode_table() {
  return {
      {0x100, 640, 400, 8},    {0x101, 640, 480, 8},   {0x103, 800, 600, 8},
      {0x105, 1024, 768, 8},   {0x107, 1280, 1024, 8}, {0x10D, 320, 200, 15},
      {0x10E, 320, 200, 16},   {0x10F, 320, 200, 32},  {0x110, 640, 480, 15},
      {0x111, 640, 480, 16},   {0x112, 640, 480, 32},  {0x113, 800, 600, 15},
      {0x114, 800, 600, 16},   {0x115, 800, 600, 32},  {0x116, 1024, 768, 15},
      {0x117, 1024, 768, 16},  {0x118, 1024, 768, 32}, {0x119, 1280, 1024, 15},
      {0x11A, 1280, 1024, 16}, {0x150, 320, 240, 8},   {0x151, 320, 240, 15},
      {0x152, 320, 240, 16},   {0x153, 320, 240, 32},
  };
}

// Builds the mode table first, because write_rom publishes it, then puts the card into text mode
// with its memory cleared.
BuiltinVideoBios::BuiltinVideoBios(FlatMemory& memory, IoBus& io, const VideoConfig& config)
    : memory_(memory), io_(io), config_(config) {
  // With empty_mode_list set, modes_ stays empty: the published list has no entries and lookups of
  // VBE modes fail.
  if (!config_.empty_mode_list)
    modes_ = config_.modes.empty() ? default_mode_table() : config_.modes;
  write_rom();
  set_standard_mode(0x03, false);  // as at power-on
}

// Lays out the ROM in order: header, entry jump, code from 0x20, strings from 0x40, the mode list
// on an even offset, and a checksum in the last byte. The offsets kept on the way are what
// controller_info and mode_info later turn into far pointers.
void BuiltinVideoBios::write_rom() {
  // Written in place, over a ROM made all zero: only the few bytes that are not zero are
  // written, so the rest of its 32 KiB costs no memory.
  memory_.clear_rom();
  uint8_t* rom = memory_.rom_for_writing();
  constexpr size_t kSize = video_rom::kSize;
  // 55h AAh is the signature that marks an option ROM, followed by its size in 512-byte units: 32
  // KiB gives 64.
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = static_cast<uint8_t>(kSize / 512);
  // The system BIOS far-calls the entry at start-up; the PC has already set the card up,
  // so the routine returns at once.
  size_t at = 0x20;
  rom[video_rom::kInitEntry] = 0xE9;  // JMP near
  // A near jump's displacement counts from the instruction after it, three bytes on. From an entry
  // at offset 3 to 0x20 it is 0x20 - 6 = 0x1A.
  put16(&rom[video_rom::kInitEntry + 1], static_cast<uint16_t>(at - (video_rom::kInitEntry + 3)));
  rom[at++] = 0xCB;  // RETF
  // The mode information's WinFuncPtr: 4F05h window control as a far call.
  window_function_ = static_cast<uint16_t>(at);
  // The routine loads only AX, so BX and DX reach window_control as the far caller set them. Its
  // six bytes start at 0x21 and end before the strings at 0x40.
  for (uint8_t byte : {0xB8, 0x05, 0x4F, 0xCD, 0x10, 0xCB}) rom[at++] = byte;  // MOV AX; INT 10h

  // Copies the text with its terminator at the current position, moves past it and returns the
  // offset where it began.
  const auto add_string = [&](const char* text) {
    const auto offset = static_cast<uint16_t>(at);
    const size_t length = std::strlen(text) + 1;
    std::memcpy(&rom[at], text, length);
    at += length;
    return offset;
  };
  at = 0x40;
  oem_string_ = add_string(kOemString);
  vendor_ = add_string(kVendorName);
  product_ = add_string(kProductName);
  revision_ = add_string(kProductRevision);

  // Rounds up to an even offset, so the 16-bit mode numbers are aligned. The strings take 75 bytes
  // from 0x40, ending at 139, and the list starts at 140.
  at = (at + 1) & ~size_t{1};
  mode_list_offset_ = static_cast<uint16_t>(at);
  // As many modes as the ROM holds, with room for the end marker and the checksum.
  const size_t room = (kSize - 1 - at) / 2 - 1;
  // Dropping the surplus from modes_ itself keeps find_mode and the published list in agreement.
  // From offset 140 there is room for (32767 - 140) / 2 - 1 = 16312 modes; the end marker then
  // takes 32764 and 32765, clear of the checksum at 32767.
  if (modes_.size() > room) modes_.resize(room);
  for (const VideoMode& mode : modes_) {
    put16(&rom[at], mode.number);
    at += 2;
  }
  // When the marker is configured away its slot keeps the zeros of the cleared ROM, and the
  // position still moves past it.
  if (config_.end_marker) put16(&rom[at], 0xFFFF);
  at += 2;

  // The bytes past the end marker are zero and add nothing to the sum.
  uint8_t sum = 0;
  for (size_t i = 0; i < std::min(at, kSize - 1); ++i) sum = static_cast<uint8_t>(sum + rom[i]);
  // The negated sum makes all the ROM's bytes add up to 0 modulo 256, as an option ROM must: a sum
  // of 0x3C is answered by 0xC4. It has to be written last, since a later change to another byte
  // would break it.
  rom[kSize - 1] = static_cast<uint8_t>(-sum);
}

// Dispatches on AH, and for AH = 4Fh on AL. The VBE handlers report their outcome in AX; a
// function outside the outer switch returns with the registers untouched.
void BuiltinVideoBios::handle(CpuRegisters& regs) {
  switch (regs.ah()) {
    case 0x00:
      set_video_mode(regs);
      break;
    case 0x0F:
      get_video_mode(regs);
      break;
    case 0x4F:
      if (!config_.vbe) break;  // a plain VGA BIOS: AX comes back as it went in
      switch (regs.al()) {
        case 0x00:
          controller_info(regs);
          break;
        case 0x01:
          mode_info(regs);
          break;
        case 0x02:
          set_vbe_mode(regs);
          break;
        case 0x03:
          current_vbe_mode(regs);
          break;
        case 0x04:
          save_restore_state(regs);
          break;
        case 0x05:
          window_control(regs);
          break;
        case 0x06:
          scan_line_length(regs);
          break;
        case 0x07:
          display_start(regs);
          break;
        case 0x08:
          dac_palette_format(regs);
          break;
        default:
          // Not supported: AL must not read 4Fh.
          if (regs.al() == 0x4F) regs.set_al(0x00);
          break;
      }
      break;
    default:
      break;
  }
}

// ---- the card's ports ----------------------------------------------------------------

uint16_t BuiltinVideoBios::dispi(uint16_t index) {
  // The index is selected anew for each access, so it does not matter which register was selected
  // before. The selection is left changed afterwards.
  io_.out16(dispi::kIndexPort, index);
  return io_.in16(dispi::kDataPort);
}

// Selects the register and then writes it, on the same index and data port pair that dispi() reads
// through.
void BuiltinVideoBios::set_dispi(uint16_t index, uint16_t value) {
  io_.out16(dispi::kIndexPort, index);
  io_.out16(dispi::kDataPort, value);
}

// Asks the card and not mode_, so a change made directly through the ports is seen too.
bool BuiltinVideoBios::vbe_enabled() { return (dispi(dispi::kEnable) & dispi::kEnabled) != 0; }

// The register counts 64 KiB units: a value of 64 shifted by 16 gives 4 MiB.
uint32_t BuiltinVideoBios::memory_bytes() { return uint32_t{dispi(dispi::kVideoMemory64K)} << 16; }

// Loads a full register set group by group. It serves the mode sets with the fixed tables and the
// state restore with values taken from the caller's buffer.
void BuiltinVideoBios::program_vga(const VgaRegisters& r) {
  IoBus& io = io_;
  io.out8(vga::kSequencerIndex, 0x00);
  io.out8(vga::kSequencerData, 0x01);  // synchronous reset while the clocks change
  io.out8(vga::kMiscWrite, r.misc);
  // Starts at 1 because register 0 holds the reset, which has to last until the clocks and the
  // other sequencer registers are set.
  for (int i = 1; i < vga::kSequencerCount; ++i) {
    io.out8(vga::kSequencerIndex, static_cast<uint8_t>(i));
    io.out8(vga::kSequencerData, r.sequencer[i]);
  }
  // Now the set's own value for register 0 (0x03 in the tables) ends the reset.
  io.out8(vga::kSequencerIndex, 0x00);
  io.out8(vga::kSequencerData, r.sequencer[0]);
  for (int i = 0; i < vga::kCrtcCount; ++i) {
    io.out8(vga::kCrtcIndex, static_cast<uint8_t>(i));
    // Registers 0-7 are written while the protect bit of register 11h is off.
    io.out8(vga::kCrtcData, i == 0x11 ? r.crtc[i] & 0x7F : r.crtc[i]);
  }
  io.out8(vga::kCrtcIndex, 0x11);
  io.out8(vga::kCrtcData, r.crtc[0x11]);
  for (int i = 0; i < vga::kGraphicsCount; ++i) {
    io.out8(vga::kGraphicsIndex, static_cast<uint8_t>(i));
    io.out8(vga::kGraphicsData, r.graphics[i]);
  }
  // The attribute controller takes index and data through one port in turn. Reading this status
  // register makes the next write an index; without it the pairs below could go in shifted by one.
  io.in8(vga::kInputStatus1);
  for (int i = 0; i < vga::kAttributeCount; ++i) {
    io.out8(vga::kAttribute, static_cast<uint8_t>(i));
    io.out8(vga::kAttribute, r.attribute[i]);
  }
  // The index writes above left the palette bit clear, which cuts the palette off from the
  // display; this turns it back on.
  io.out8(vga::kAttribute, vga::kAttributePaletteOn);
}

// Reads back what program_vga writes, in the same struct, so that the result can be fed to it
// again.
VgaRegisters BuiltinVideoBios::read_vga() {
  IoBus& io = io_;
  VgaRegisters r{};
  r.misc = io.in8(vga::kMiscRead);
  const auto read_indexed = [&io](uint16_t index_port, uint8_t* into, int count) {
    for (int i = 0; i < count; ++i) {
      io.out8(index_port, static_cast<uint8_t>(i));
      // For these three groups the data port is the one directly after the index port.
      into[i] = io.in8(static_cast<uint16_t>(index_port + 1));
    }
  };
  read_indexed(vga::kSequencerIndex, r.sequencer, vga::kSequencerCount);
  read_indexed(vga::kCrtcIndex, r.crtc, vga::kCrtcCount);
  read_indexed(vga::kGraphicsIndex, r.graphics, vga::kGraphicsCount);
  for (int i = 0; i < vga::kAttributeCount; ++i) {
    // Needed before each register: the index write moves the shared port on to data and the read
    // that follows does not move it back.
    io.in8(vga::kInputStatus1);
    io.out8(vga::kAttribute, static_cast<uint8_t>(i));
    r.attribute[i] = io.in8(vga::kAttributeRead);
  }
  io.in8(vga::kInputStatus1);
  // Selecting the registers above cleared the palette bit, so the display is switched on again
  // before returning.
  io.out8(vga::kAttribute, vga::kAttributePaletteOn);
  return r;
}

// Loads all entries after a single index write, as the DAC steps through the components by itself.
// Both callers have just written kEnable without kDac8Bit, so the entries go in at the 6-bit
// width.
void BuiltinVideoBios::load_default_palette() {
  IoBus& io = io_;
  // A full mask lets pixel values reach the palette unchanged.
  io.out8(vga::kDacMask, 0xFF);
  io.out8(vga::kDacWriteIndex, 0);
  for (uint8_t v : default_vga_palette()) io.out8(vga::kDacData, v);
}

// Turns a real-mode segment and offset into a host pointer: 2000h:0010h is linear 0x20010. Null
// means the range runs past conventional memory or cannot be had, and callers must answer with a
// failure. The highest start is 0x10FFEF, so adding the small lengths used here cannot overflow.
uint8_t* BuiltinVideoBios::caller_buffer(uint16_t segment, uint16_t offset, uint32_t length) {
  const uint32_t linear = uint32_t{segment} * 16 + offset;
  if (linear + length > kConventionalEnd) return nullptr;
  return memory_.real_mode_pointer(linear, length);
}

// ---- modes ---------------------------------------------------------------------------

const VideoMode* BuiltinVideoBios::find_mode(uint16_t number) const {
  // The first entry wins if a configured table repeats a number.
  for (const VideoMode& mode : modes_) {
    if (mode.number == number) return &mode;
  }
  return nullptr;
}

// Tells whether the card can show the mode: a known depth, a size within its limits and one full
// screen within its memory. For 1280x1024 in 16 bits that is 1280 * 2 * 1024 = 2621440 bytes, or
// 40 units of 64 KiB. A true result also means a screen is never zero bytes, which mode_info needs
// for its division.
bool BuiltinVideoBios::fits(const VideoMode& mode) {
  const int bits = mode.bits_per_pixel;
  if (bits != 8 && bits != 15 && bits != 16 && bits != 32) return false;
  if (mode.width == 0 || mode.height == 0) return false;
  if (mode.width > dispi::kMaxXres || mode.height > dispi::kMaxYres) return false;
  return uint64_t{mode.width} * bytes_per_pixel(bits) * mode.height <= memory_bytes();
}

// Sets text mode 03h or graphics mode 13h; another number is ignored, leaving the card and the
// remembered mode as they were.
void BuiltinVideoBios::set_standard_mode(uint8_t mode, bool keep_memory) {
  if (mode != 0x03 && mode != 0x13) return;
  // Registers first, then the VBE side off: the display changes once.
  program_vga(mode == 0x13 ? kMode13 : kMode03);
  set_dispi(dispi::kEnable, 0);
  // Comes after kEnable is zeroed, because that write also clears the 8-bit DAC setting.
  load_default_palette();
  if (!keep_memory) {
    if (mode == 0x13) {
      if (uint8_t* window = memory_.real_mode_pointer(kVgaWindowStart, kVgaWindowSize)) {
        std::memset(window, 0, kVgaWindowSize);
      }
    } else if (uint8_t* text = memory_.real_mode_pointer(kTextBuffer, kTextBufferSize)) {
      // Each cell becomes 0x0720, stored low byte first: the space, then its attribute.
      for (uint32_t i = 0; i < kTextBufferSize; i += 2) put16(text + i, kTextAttribute << 8 | ' ');
    }
  }
  mode_ = mode;
  linear_ = false;
  kept_memory_ = keep_memory;
}

void BuiltinVideoBios::set_video_mode(CpuRegisters& regs) {
  // Bit 7 of AL asks to keep the display memory: AL = 93h sets mode 13h without clearing it.
  set_standard_mode(regs.al() & 0x7F, (regs.al() & 0x80) != 0);
}

void BuiltinVideoBios::get_video_mode(CpuRegisters& regs) {
  uint8_t columns = 80;
  uint8_t mode = 0xFF;  // no standard mode: a VBE mode is set
  if (mode_ == 0x03 || mode_ == 0x13) {
    // Bit 7 is reported back as it was given when the mode was set.
    mode = static_cast<uint8_t>(mode_ | (kept_memory_ ? 0x80 : 0));
    columns = mode_ == 0x13 ? 40 : 80;
  } else if (const VideoMode* vbe = find_mode(mode_)) {
    // Counts columns of 8 pixels, 80 for a width of 640. AH holds one byte, so widths from 2040 up
    // all report 255.
    columns = static_cast<uint8_t>(std::min(vbe->width / 8, 255));
  }
  regs.set_ah(columns);
  regs.set_al(mode);
  // Display page 0 is the only one reported.
  regs.set_bh(0);
}

// ---- VBE functions -------------------------------------------------------------------

void BuiltinVideoBios::controller_info(CpuRegisters& regs) {
  // The caller's signature decides how much may be written, so it is read before the block
  // overwrites it.
  const uint8_t* signature = caller_buffer(regs.es, regs.di(), 4);
  if (!signature) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  const bool v2 = std::memcmp(signature, "VBE2", 4) == 0;
  // A caller that did not ask with "VBE2" may have supplied only 256 bytes; writing all 512 would
  // run over what lies behind its buffer.
  const uint32_t size = v2 ? sizeof(VbeInfoBlock) : sizeof(VbeInfoBlock) / 2;
  uint8_t* block = caller_buffer(regs.es, regs.di(), size);
  if (!block) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  VbeInfoBlock info{};
  std::memcpy(info.signature, "VESA", 4);
  info.version = kVbeVersion;
  info.oem_string = rom_pointer(oem_string_);
  info.capabilities = kCapabilityDac8Bit;
  info.mode_list = rom_pointer(mode_list_offset_);
  info.total_memory = dispi(dispi::kVideoMemory64K);
  if (v2) {
    info.oem_software_revision = kOemSoftwareRev;
    info.vendor_name = rom_pointer(vendor_);
    info.product_name = rom_pointer(product_);
    info.product_revision = rom_pointer(revision_);
  }
  std::memcpy(block, &info, size);  // a VBE 1.2 caller's block is its first half
  regs.set_ax(vbe_status::kSuccess);
}

void BuiltinVideoBios::mode_info(CpuRegisters& regs) {
  // Masking drops the flag bits, so a number passed with the linear bit set is still found.
  const VideoMode* mode = find_mode(regs.cx() & kModeNumberMask);
  uint8_t* block = caller_buffer(regs.es, regs.di(), sizeof(ModeInfoBlock));
  if (!mode || !block) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  const int bits = mode->bits_per_pixel;
  // For 640x480 in 16 bits the line is 640 * 2 = 1280 bytes and the page 1280 * 480 = 614400.
  const uint32_t pitch = uint32_t{mode->width} * bytes_per_pixel(bits);
  const uint32_t page = pitch * mode->height;
  const uint32_t memory = memory_bytes();
  // A mode that does not fit is still described and the call succeeds; only the supported bit
  // stays clear, and the page count and off-screen fields stay 0.
  const bool supported = fits(*mode);

  ModeInfoBlock info{};
  info.attributes =
      kAttributes | (supported ? kModeSupported : 0) | (mode->linear ? kModeLinearFrameBuffer : 0);
  info.window_a_attributes = kWindowReadWrite;  // there is no window B
  info.window_granularity = kWindowKiB;
  info.window_size = kWindowKiB;
  info.window_a_segment = kWindowSegment;
  info.window_function = rom_pointer(window_function_);
  info.bytes_per_scan_line = static_cast<uint16_t>(pitch);
  info.width = mode->width;
  info.height = mode->height;
  info.char_width = 8;
  // So 640x480 reports 8x16 characters and 320x200 reports 8x8.
  info.char_height = mode->height >= 400 ? 16 : 8;
  info.planes = 1;
  info.bits_per_pixel = static_cast<uint8_t>(bits);
  info.banks = 1;
  info.memory_model = bits == 8 ? kMemoryModelPacked : kMemoryModelDirect;
  // With 4 MiB and a page of 614400 bytes, 6 whole pages fit and 5 are reported, as the first is
  // not counted. The quotient is taken only for a mode that fits, so it is at least 1 and the
  // subtraction cannot wrap.
  info.image_pages =
      supported ? static_cast<uint8_t>(std::min<uint32_t>(memory / page - 1, 255)) : 0;
  info.reserved1 = 1;
  const ColourFields* fields = bits == 15   ? &kFields15
                               : bits == 16 ? &kFields16
                               : bits == 32 ? &kFields32
                                            : nullptr;
  // Modes of 8 bits have no colour fields and leave them zero.
  if (fields) {
    info.colours = *fields;
    info.direct_colour_info = fields->reserved_size ? kDirectReservedUsable : 0;
  }
  info.physical_base = mode->linear ? config_.physical_base : 0;
  if (supported) {
    // The spare memory begins right after the first page; in the same example it is (4194304 -
    // 614400) / 1024 = 3496 KiB.
    info.off_screen_offset = page;
    info.off_screen_kib = static_cast<uint16_t>(std::min<uint32_t>((memory - page) / 1024, 0xFFFF));
  }
  std::memcpy(block, &info, sizeof info);
  regs.set_ax(vbe_status::kSuccess);
}

// Validates the request before touching the card, so a refused one leaves the current mode
// running. The remembered mode changes only once the outcome is known.
void BuiltinVideoBios::set_vbe_mode(CpuRegisters& regs) {
  const uint16_t number = regs.bx() & kModeNumberMask;
  const bool linear = (regs.bx() & kModeLinear) != 0;
  const bool keep = (regs.bx() & kModeKeepMemory) != 0;
  if (number == 0x03 || number == 0x13) {
    // The standard modes have no linear frame buffer, so asking for one is an error.
    if (linear) {
      regs.set_ax(vbe_status::kFailed);
      return;
    }
    set_standard_mode(static_cast<uint8_t>(number), keep);
    regs.set_ax(vbe_status::kSuccess);
    return;
  }
  const VideoMode* mode = find_mode(number);
  if (!mode || !fits(*mode) || (linear && !mode->linear)) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  // The VGA side in 256-colour graphics, so the display never passes through the console.
  program_vga(kMode13);
  // The VBE side is off while size and depth change, and the new values take effect together with
  // the enable below.
  set_dispi(dispi::kEnable, 0);
  set_dispi(dispi::kXres, mode->width);
  set_dispi(dispi::kYres, mode->height);
  set_dispi(dispi::kBpp, mode->bits_per_pixel);
  set_dispi(dispi::kEnable, dispi::kEnabled | (linear ? dispi::kLinearFrameBuffer : 0) |
                                (keep ? dispi::kNoClearMemory : 0));
  // The card is asked whether it took the mode. If not, what remains is the VGA side programmed
  // above, so mode 13h is recorded and the call fails.
  if (!vbe_enabled()) {
    mode_ = 0x13;
    linear_ = kept_memory_ = false;
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  // Direct-colour pixels do not go through the palette, so it is loaded for 8-bit modes only.
  if (mode->bits_per_pixel == 8) load_default_palette();
  mode_ = number;
  linear_ = linear;
  kept_memory_ = keep;
  regs.set_ax(vbe_status::kSuccess);
}

void BuiltinVideoBios::current_vbe_mode(CpuRegisters& regs) {
  // Rebuilds the word as it was given to set_vbe_mode: mode 0x101 with the linear frame buffer
  // reads 0x4101.
  regs.set_bx(static_cast<uint16_t>(mode_ | (linear_ ? kModeLinear : 0) |
                                    (kept_memory_ ? kModeKeepMemory : 0)));
  regs.set_ax(vbe_status::kSuccess);
}

// DL selects the action: 0 returns the size needed, 1 saves, 2 restores. The parts chosen in CX
// lie in the buffer in the fixed order hardware, BIOS data, DAC, SVGA, so a restore must name the
// same parts as the save did.
void BuiltinVideoBios::save_restore_state(CpuRegisters& regs) {
  // Undefined bits are dropped here and add nothing to the size.
  const uint16_t states = regs.cx() & (kStateHardware | kStateBiosData | kStateDac | kStateSvga);
  const uint32_t size = state_size(states);
  if (regs.dl() == 0x00) {
    // The size is given in 64-byte blocks, rounded up: 791 bytes need (791 + 63) / 64 = 13 blocks,
    // which is 832 bytes.
    regs.set_bx(static_cast<uint16_t>((size + 63) / 64));
    regs.set_ax(vbe_status::kSuccess);
    return;
  }
  // The buffer's offset comes in BX here, where the information calls take it in DI.
  uint8_t* buffer = caller_buffer(regs.es, regs.bx(), size);
  if ((regs.dl() != 0x01 && regs.dl() != 0x02) || !buffer) {
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  const bool save = regs.dl() == 0x01;
  IoBus& io = io_;
  uint8_t* at = buffer;
  // Each part: read from the card and stored, or loaded and written back to the card.
  const auto transfer = [&](auto& part) {
    if (save) {
      std::memcpy(at, &part, sizeof part);
    } else {
      std::memcpy(&part, at, sizeof part);
    }
    // Moving on by the part's size is what places the next part right behind this one.
    at += sizeof part;
  };
  if (states & kStateHardware) {
    VgaRegisters vga = save ? read_vga() : VgaRegisters{};
    transfer(vga);
    // Restoring goes through the same ordered sequence as a mode set.
    if (!save) program_vga(vga);
  }
  if (states & kStateBiosData) {
    BiosState bios{mode_, linear_, kept_memory_};
    transfer(bios);
    // On a save these assignments put back the values just copied out, so only a restore changes
    // anything.
    mode_ = bios.mode;
    linear_ = bios.linear != 0;
    kept_memory_ = bios.kept_memory != 0;
  }
  if (states & kStateDac) {
    DacState dac{};
    if (save) {
      dac.bits = (dispi(dispi::kEnable) & dispi::kDac8Bit) ? 8 : 6;
      dac.mask = io.in8(vga::kDacMask);
      // Taken before the palette is read, since that sets the DAC's index to 0 and moves it on.
      dac.write_index = io.in8(vga::kDacWriteIndex);
      io.out8(vga::kDacReadIndex, 0);
      for (uint8_t& v : dac.palette) v = io.in8(vga::kDacData);
    }
    transfer(dac);
    if (!save) {
      // The width first, so the entries go back with all their bits.
      const uint16_t enable = dispi(dispi::kEnable);
      set_dispi(dispi::kEnable,
                dac.bits == 8 ? enable | dispi::kDac8Bit : enable & ~dispi::kDac8Bit);
      io.out8(vga::kDacMask, dac.mask);
      io.out8(vga::kDacWriteIndex, 0);
      for (uint8_t v : dac.palette) io.out8(vga::kDacData, v);
      // Last, because writing the palette has moved the index.
      io.out8(vga::kDacWriteIndex, dac.write_index);
    }
  }
  if (states & kStateSvga) {
    DispiState d{};
    if (save) {
      d = {dispi(dispi::kXres),    dispi(dispi::kYres),   dispi(dispi::kBpp),
           dispi(dispi::kEnable),  dispi(dispi::kBank),   dispi(dispi::kVirtWidth),
           dispi(dispi::kXOffset), dispi(dispi::kYOffset)};
    }
    transfer(d);
    if (!save) {
      // Turned off first so that size and depth are not changed under a running mode.
      set_dispi(dispi::kEnable, 0);
      set_dispi(dispi::kXres, d.xres);
      set_dispi(dispi::kYres, d.yres);
      set_dispi(dispi::kBpp, d.bpp);
      // The mode comes back over the memory as it is.
      set_dispi(dispi::kEnable,
                (d.enable & dispi::kEnabled) ? d.enable | dispi::kNoClearMemory : d.enable);
      // Line width, bank and offsets follow once the mode they belong to is in force.
      set_dispi(dispi::kVirtWidth, d.virt_width);
      set_dispi(dispi::kBank, d.bank);
      set_dispi(dispi::kXOffset, d.x_offset);
      set_dispi(dispi::kYOffset, d.y_offset);
    }
  }
  regs.set_ax(vbe_status::kSuccess);
}

// Moves or reports the 64 KiB window at A000h: BH = 0 sets the bank from DX, BH = 1 returns it.
// Banks mean nothing with VBE off or a linear frame buffer on, so both cases are refused.
void BuiltinVideoBios::window_control(CpuRegisters& regs) {
  if (!vbe_enabled() || (dispi(dispi::kEnable) & dispi::kLinearFrameBuffer)) {
    regs.set_ax(vbe_status::kInvalidInMode);
    return;
  }
  if (regs.bl() != 0x00) {  // window A is the only one
    regs.set_ax(vbe_status::kFailed);
    return;
  }
  switch (regs.bh()) {
    case 0x00:
      // The card keeps its bank when asked for one beyond its memory.
      set_dispi(dispi::kBank, regs.dx());
      // Reading the bank back shows whether the card accepted it; a differing value is reported as
      // a failure.
      regs.set_ax(dispi(dispi::kBank) == regs.dx() ? vbe_status::kSuccess : vbe_status::kFailed);
      break;
    case 0x01:
      regs.set_dx(dispi(dispi::kBank));
      regs.set_ax(vbe_status::kSuccess);
      break;
    default:
      regs.set_ax(vbe_status::kFailed);
      break;
  }
}

// Sets or reports the length of a line in display memory, which may exceed the visible width. The
// limit is rounded down to whole pixels: with 4 MiB, 480 lines and 4-byte pixels, 4194304 / 480
// gives 8738, cut to 8736 bytes.
void BuiltinVideoBios::scan_line_length(CpuRegisters& regs) {
  if (!vbe_enabled()) {
    regs.set_ax(vbe_status::kInvalidInMode);
    return;
  }
  const uint32_t bytes = bytes_per_pixel(dispi(dispi::kBpp));
  const uint32_t width = dispi(dispi::kXres);
  const uint32_t height = dispi(dispi::kYres);
  const uint32_t memory = memory_bytes();
  // The longest line BX can state whose screenful fits in display memory.
  const uint32_t max_bytes = std::min<uint32_t>(memory / height, 0xFFFF) / bytes * bytes;
  uint32_t pixels = 0;
  switch (regs.bl()) {
    case 0x00:
      pixels = regs.cx();
      break;
    case 0x01:
      // A query changes nothing and goes straight to the read-back at the end.
      break;
    case 0x02:
      // A length in bytes is rounded up to whole pixels: 1282 bytes at 4 each become 321 pixels.
      pixels = (regs.cx() + bytes - 1) / bytes;
      break;
    case 0x03:
      // Only reports the limits: the longest line in bytes and in pixels, and how many such lines
      // the memory holds.
      regs.set_bx(static_cast<uint16_t>(max_bytes));
      regs.set_cx(static_cast<uint16_t>(max_bytes / bytes));
      regs.set_dx(static_cast<uint16_t>(memory / max_bytes));
      regs.set_ax(vbe_status::kSuccess);
      return;
    default:
      regs.set_ax(vbe_status::kFailed);
      return;
  }
  if (regs.bl() != 0x01) {
    // A line never shorter than the screen; one that does not fit is refused.
    pixels = std::max(pixels, width);
    if (pixels * bytes > max_bytes) {
      regs.set_ax(vbe_status::kNotSupported);
      return;
    }
    set_dispi(dispi::kVirtWidth, static_cast<uint16_t>(pixels));
  }
  // The answer is taken from the card, so the caller learns the length really in force, which may
  // be more than it asked for.
  const uint16_t actual = dispi(dispi::kVirtWidth);
  regs.set_bx(static_cast<uint16_t>(actual * bytes));
  regs.set_cx(actual);
  regs.set_dx(dispi(dispi::kVirtHeight));
  regs.set_ax(vbe_status::kSuccess);
}

// Moves the visible screen within display memory, or reports its position. CX is the first pixel
// in a line and DX the first line.
void BuiltinVideoBios::display_start(CpuRegisters& regs) {
  if (!vbe_enabled()) {
    regs.set_ax(vbe_status::kInvalidInMode);
    return;
  }
  switch (regs.bl()) {
    case 0x00:
    case 0x80: {  // at once, or at the next retrace: the same to this card
      const uint64_t bytes = bytes_per_pixel(dispi(dispi::kBpp));
      // Lines are stepped by the virtual width, which scan_line_length may have made larger than
      // the screen.
      const uint64_t pitch = dispi(dispi::kVirtWidth) * bytes;
      // This is the offset just past the screen's last pixel. At 640x480 in 8 bits with 640-byte
      // lines and DX = 480 it is 307200 + 479 * 640 + 640 = 614400. The 64-bit sum cannot wrap and
      // slip under the limit.
      const uint64_t last = uint64_t{regs.dx()} * pitch + regs.cx() * bytes +
                            (dispi(dispi::kYres) - 1u) * pitch + dispi(dispi::kXres) * bytes;
      if (last > memory_bytes()) {  // the screen would run past display memory
        regs.set_ax(vbe_status::kFailed);
        return;
      }
      set_dispi(dispi::kXOffset, regs.cx());
      set_dispi(dispi::kYOffset, regs.dx());
      regs.set_ax(vbe_status::kSuccess);
      break;
    }
    case 0x01:
      regs.set_bh(0);
      regs.set_cx(dispi(dispi::kXOffset));
      regs.set_dx(dispi(dispi::kYOffset));
      regs.set_ax(vbe_status::kSuccess);
      break;
    default:
      regs.set_ax(vbe_status::kFailed);
      break;
  }
}

// Sets (BL = 0) or reports (BL = 1) how many bits each palette component has. Standard modes with
// VBE off are accepted, as they use the palette too.
void BuiltinVideoBios::dac_palette_format(CpuRegisters& regs) {
  if (vbe_enabled() && dispi(dispi::kBpp) != 8) {  // direct colour has no palette
    regs.set_ax(vbe_status::kInvalidInMode);
    return;
  }
  // The register also holds the enable and frame buffer bits, so it is read first and only the DAC
  // bit is changed.
  const uint16_t enable = dispi(dispi::kEnable);
  switch (regs.bl()) {
    case 0x00:
      set_dispi(dispi::kEnable,
                regs.bh() >= 8 ? enable | dispi::kDac8Bit : enable & ~dispi::kDac8Bit);
      [[fallthrough]];
    case 0x01:
      // A set also ends here, so the caller gets the width in force: a request for 7 bits is
      // answered with 6, one for 10 with 8 if the card took the bit.
      regs.set_bh((dispi(dispi::kEnable) & dispi::kDac8Bit) ? 8 : 6);
      regs.set_ax(vbe_status::kSuccess);
      break;
    default:
      regs.set_ax(vbe_status::kFailed);
      break;
  }
}

}  // namespace pc
